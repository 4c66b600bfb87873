# Reading a PE file's export and import tables (sourced by the Windows tests).
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# The DLLs that are part of every Windows installation; a file of ours may
# import these and nothing else.
system_dlls="kernel32.dll user32.dll gdi32.dll winmm.dll msvcrt.dll advapi32.dll shell32.dll ole32.dll
oleaut32.dll imm32.dll version.dll setupapi.dll uuid.dll dinput8.dll ws2_32.dll comdlg32.dll
comctl32.dll shlwapi.dll dwmapi.dll cfgmgr32.dll hid.dll"

dll_name() { "$objdump" -p "$1" | sed -n 's/^Name[ \t]*[0-9a-f]* \(.*\)$/\1/p' | head -1; }

imported_dlls() { "$objdump" -p "$1" | sed -n 's/^\tDLL Name: //p'; }

only_system_imports() {
    local d bad=0
    for d in $(imported_dlls "$1"); do
        if ! grep -qiw -- "$(echo "$d" | tr 'A-Z' 'a-z')" <<<"$system_dlls"; then
            echo "$1 imports $d"
            bad=1
        fi
    done
    return $bad
}
