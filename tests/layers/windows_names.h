// Forced in front of every unit of the program for one build: the names that
// <windows.h> (with WIN32_LEAN_AND_MEAN and NOMINMAX, as our win32 layer
// includes it) turns into macros. A name of ours that is one of them fails
// that build, here on Linux, before any Windows build meets it.
#pragma once

// Function-like in the real headers: any use with other arguments fails.
#define CreateWindowA(lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent,   \
                      hMenu, hInstance, lpParam)                                               \
    CreateWindowExA(0L, lpClassName, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent, \
                    hMenu, hInstance, lpParam)
#define CreateDialogA(hInstance, lpName, hWndParent, lpDialogFunc) \
    CreateDialogParamA(hInstance, lpName, hWndParent, lpDialogFunc, 0L)
#define DialogBoxA(hInstance, lpTemplate, hWndParent, lpDialogFunc) \
    DialogBoxParamA(hInstance, lpTemplate, hWndParent, lpDialogFunc, 0L)
#define RGB(r, g, b)                                                                      \
    ((unsigned long)(((unsigned char)(r) | ((unsigned short)((unsigned char)(g)) << 8)) | \
                     (((unsigned long)(unsigned char)(b)) << 16)))
#define ZeroMemory(Destination, Length) memset((Destination), 0, (Length))
#define CopyMemory(Destination, Source, Length) memcpy((Destination), (Source), (Length))
#define FillMemory(Destination, Length, Fill) memset((Destination), (Fill), (Length))
#define MoveMemory(Destination, Source, Length) memmove((Destination), (Source), (Length))
#define TEXT(quote) quote
#define Yield()

// Plain renames to the ANSI forms, and values. Where the real header would
// quietly rename a name of ours on both sides (a declaration and its calls
// both become DeleteFileA), the build with the real header would still pass
// until the day it meets the real declaration; so each is defined here to
// expand with a stray word in front, and any use of the name at all, a
// declaration included, fails to compile.
#define CreateWindow windows_h_defines_this CreateWindowA
#define CreateDialog windows_h_defines_this CreateDialogA
#define DialogBox windows_h_defines_this DialogBoxA
#define MessageBox windows_h_defines_this MessageBoxA
#define DeleteFile windows_h_defines_this DeleteFileA
#define CopyFile windows_h_defines_this CopyFileA
#define MoveFile windows_h_defines_this MoveFileA
#define MoveFileEx windows_h_defines_this MoveFileExA
#define ReplaceFile windows_h_defines_this ReplaceFileA
#define CreateFile windows_h_defines_this CreateFileA
#define CreateDirectory windows_h_defines_this CreateDirectoryA
#define RemoveDirectory windows_h_defines_this RemoveDirectoryA
#define GetTempPath windows_h_defines_this GetTempPathA
#define GetTempFileName windows_h_defines_this GetTempFileNameA
#define GetFileAttributes windows_h_defines_this GetFileAttributesA
#define FindFirstFile windows_h_defines_this FindFirstFileA
#define FindNextFile windows_h_defines_this FindNextFileA
#define GetCurrentDirectory windows_h_defines_this GetCurrentDirectoryA
#define SetCurrentDirectory windows_h_defines_this SetCurrentDirectoryA
#define LoadLibrary windows_h_defines_this LoadLibraryA
#define GetModuleHandle windows_h_defines_this GetModuleHandleA
#define GetModuleFileName windows_h_defines_this GetModuleFileNameA
#define FindResource windows_h_defines_this FindResourceA
#define LoadString windows_h_defines_this LoadStringA
#define LoadImage windows_h_defines_this LoadImageA
#define LoadIcon windows_h_defines_this LoadIconA
#define LoadCursor windows_h_defines_this LoadCursorA
#define LoadBitmap windows_h_defines_this LoadBitmapA
#define LoadMenu windows_h_defines_this LoadMenuA
#define GetObject windows_h_defines_this GetObjectA
#define DrawText windows_h_defines_this DrawTextA
#define TextOut windows_h_defines_this TextOutA
#define CreateFont windows_h_defines_this CreateFontA
#define GetMessage windows_h_defines_this GetMessageA
#define PeekMessage windows_h_defines_this PeekMessageA
#define PostMessage windows_h_defines_this PostMessageA
#define SendMessage windows_h_defines_this SendMessageA
#define DispatchMessage windows_h_defines_this DispatchMessageA
#define DefWindowProc windows_h_defines_this DefWindowProcA
#define RegisterClass windows_h_defines_this RegisterClassA
#define RegisterClassEx windows_h_defines_this RegisterClassExA
#define UnregisterClass windows_h_defines_this UnregisterClassA
#define GetClassName windows_h_defines_this GetClassNameA
#define FindWindow windows_h_defines_this FindWindowA
#define SetWindowText windows_h_defines_this SetWindowTextA
#define GetWindowText windows_h_defines_this GetWindowTextA
#define SetWindowLong windows_h_defines_this SetWindowLongA
#define GetWindowLong windows_h_defines_this GetWindowLongA
#define FormatMessage windows_h_defines_this FormatMessageA
#define GetCommandLine windows_h_defines_this GetCommandLineA
#define GetEnvironmentVariable windows_h_defines_this GetEnvironmentVariableA
#define SetEnvironmentVariable windows_h_defines_this SetEnvironmentVariableA
#define OutputDebugString windows_h_defines_this OutputDebugStringA
#define GetStartupInfo windows_h_defines_this GetStartupInfoA
#define CreateEvent windows_h_defines_this CreateEventA
#define CreateMutex windows_h_defines_this CreateMutexA
#define CreateSemaphore windows_h_defines_this CreateSemaphoreA
#define CreateProcess windows_h_defines_this CreateProcessA
#define GetUserName windows_h_defines_this GetUserNameA
#define GetComputerName windows_h_defines_this GetComputerNameA
#define EnumDisplaySettings windows_h_defines_this EnumDisplaySettingsA
#define ChangeDisplaySettings windows_h_defines_this ChangeDisplaySettingsA
#define EnumDisplayDevices windows_h_defines_this EnumDisplayDevicesA
#define GetMonitorInfo windows_h_defines_this GetMonitorInfoA
#define CreateDC windows_h_defines_this CreateDCA
#define AppendMenu windows_h_defines_this AppendMenuA
#define InsertMenu windows_h_defines_this InsertMenuA
#define ModifyMenu windows_h_defines_this ModifyMenuA
#define CharUpper windows_h_defines_this CharUpperA
#define CharLower windows_h_defines_this CharLowerA
#define IsCharAlpha windows_h_defines_this IsCharAlphaA
#define wsprintf windows_h_defines_this wsprintfA
#define lstrcmp windows_h_defines_this lstrcmpA
#define lstrcpy windows_h_defines_this lstrcpyA
#define lstrlen windows_h_defines_this lstrlenA
#define GetProfileString windows_h_defines_this GetProfileStringA
#define GetPrivateProfileString windows_h_defines_this GetPrivateProfileStringA
#define SetDllDirectory windows_h_defines_this SetDllDirectoryA
#define GetShortPathName windows_h_defines_this GetShortPathNameA
#define GetFullPathName windows_h_defines_this GetFullPathNameA
#define GetDriveType windows_h_defines_this GetDriveTypeA
#define GetVolumeInformation windows_h_defines_this GetVolumeInformationA
#define GetDiskFreeSpace windows_h_defines_this GetDiskFreeSpaceA
#define ExitWindows(dwReserved, Code) ExitWindowsEx(EWX_LOGOFF, 0xFFFFFFFF)
#define GetCurrentTime() GetTickCount()

// Values and keywords.
#define FAR windows_h_defines_this
#define NEAR windows_h_defines_this
#define far windows_h_defines_this
#define near windows_h_defines_this
#define IN windows_h_defines_this
#define OUT windows_h_defines_this
#define OPTIONAL windows_h_defines_this
#define CALLBACK windows_h_defines_this
// Ours too, as a calling convention (the system's standard one) only.
#define WINAPI
#define APIENTRY windows_h_defines_this WINAPI
#define CONST windows_h_defines_this const
#define VOID windows_h_defines_this void
#define TRUE windows_h_defines_this 1
#define FALSE windows_h_defines_this 0
#define ERROR windows_h_defines_this 0
#define DELETE windows_h_defines_this(0x00010000L)
#define TRANSPARENT windows_h_defines_this 1
#define OPAQUE windows_h_defines_this 2
#define ABSOLUTE windows_h_defines_this 1
#define RELATIVE windows_h_defines_this 2
#define NO_ERROR windows_h_defines_this 0L
#define INFINITE windows_h_defines_this 0xFFFFFFFF
#define MAX_PATH windows_h_defines_this 260
#define WAIT_TIMEOUT windows_h_defines_this 258L
#define STATUS_TIMEOUT windows_h_defines_this((unsigned long)0x00000102L)
