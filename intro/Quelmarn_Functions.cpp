/*
 * Helpers for the intro's form: sprites drawn from an image list, glyph images cut from a font
 * sheet, the switch between window and full screen, and music played from files in the temporary
 * folder. StartMusic loads the player DLL and the module and records both paths; StopMusic
 * releases the player and deletes those files.
 */
#include "Quelmarn_Functions.h"

#include "BASSMOD_Dynamic.h"

int32_t LeadInTicks = 100;

void InitSprite(TSpriteRec& Sprite, int32_t X, int32_t Y, int32_t Extra1, int32_t Width,
                int32_t Height, uint8_t ExtraA, uint8_t ExtraB, uint8_t ExtraC, int32_t Extra2,
                int32_t ImageIndex) {
    Sprite.X = X;
    Sprite.Y = Y;
    Sprite.Extra1 = Extra1;
    Sprite.Width = Width;
    Sprite.Height = Height;
    Sprite.ExtraA = ExtraA;
    Sprite.ExtraB = ExtraB;
    Sprite.ExtraC = ExtraC;
    Sprite.Extra2 = Extra2;
    Sprite.ImageIndex = ImageIndex;
}

void DrawSprite(const TSpriteRec& Sprite, TDXDraw* Target, TDXImageList* Images) {
    // Only X, Y and ImageIndex are used, and ImageIndex must name an existing item.
    TPictureCollectionItem& Item = Images->Items[Sprite.ImageIndex];
    Item.Draw(Target->Surface(), Sprite.X, Sprite.Y, 0);
}

void BuildFontImages(TDXDIB* Sheet, TDXImageList* Images, int CellWidth, int CellHeight, int Rows,
                     int Columns, int FirstIndex, TColor KeyColor, bool IsTransparent) {
    TBitmap Cell;
    Cell.SetWidth(CellWidth);
    Cell.SetHeight(CellHeight);
    Cell.SetPixelFormat(pf24bit);
    int n = FirstIndex;
    // Cells are read row by row, left to right, and numbered from FirstIndex. With 16 x 16 cells
    // and 10 columns, row 1, column 2 copies the sheet rect (32, 16, 48, 32) into item FirstIndex
    // + 12.
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < Columns; ++c) {
            Cell.Canvas().CopyRect(
                Rect(0, 0, CellWidth, CellHeight), Sheet->DIB.Canvas(),
                Rect(c * CellWidth, r * CellHeight, (c + 1) * CellWidth, (r + 1) * CellHeight));
            Images->Items.Add();
            TPictureCollectionItem& Item = Images->Items[n];
            Item.Picture.Assign(&Cell);
            Item.Transparent = IsTransparent;
            Item.TransparentColor = KeyColor;
            Item.SetIndex(n);
            Item.Name = "";
            ++n;
        }
    }
}

void ToggleScreenMode(TDXDraw* Target, TDXTimer* Timer, TCustomForm* Form) {
    // The timer is stopped before the surface is finalized and restarted only after Initialize, so
    // its handler does not run while the surface is rebuilt.
    Timer->SetEnabled(false);
    Target->Finalize();
    if (Target->Options() & doFullScreen) {
        Target->SetCursor(crDefault);
        Form->SetBorderStyle(bsDialog);
        Target->SetOptions(Target->Options() & ~doFullScreen);
    } else {
        Target->SetCursor(crNone);
        Form->SetBorderStyle(bsNone);
        Target->SetOptions(Target->Options() | doFullScreen);
    }
    Target->Initialize();
    Timer->SetEnabled(true);
}

std::string ModuleFileName = "Module.MOD";
std::string DllFileName = "BassMod.DLL";
std::string TempModulePath;
std::string TempDllPath;
bool MusicPlaying = false;

std::string GetTempDir() {
    char Buffer[1024];
    const DWORD Length = GetTempPathA(sizeof Buffer, Buffer);
    // A path that does not fit counts as a failed call.
    if (Length == 0 || Length >= sizeof Buffer) return "";
    return std::string(Buffer, Length);
}

void WriteEmbeddedFile(const std::string& FileName, std::span<const uint8_t> Data) {
    TMemoryStream Stream;
    for (uint8_t Byte : Data) Stream.Write(&Byte, 1);
    Stream.SaveToFile(FileName);
    Application.ProcessMessages();
}

void DeleteTempFiles() {
    if (FileExists(TempModulePath)) RemoveFile(TempModulePath);
    if (FileExists(TempDllPath)) RemoveFile(TempDllPath);
}

bool StartMusic(const std::string& Dir, const std::string& DllName, const std::string& ModFile) {
    if (!LoadBassModDll(Dir, DllName)) {
        UnloadBassModDll();
        return false;
    }
    if (BASSMOD_GetVersion() != 0x00070000) {
        BASSMOD_Free();
    } else if (!BASSMOD_Init(-1, 44100, 0)) {
        BASSMOD_Free();
    }
    if (!BASSMOD_MusicLoad(0, ModFile.c_str(), 0, 0, 0x105)) return false;
    BASSMOD_MusicPlay();
    MusicPlaying = true;
    // The paths are kept only after the module loads and plays, so DeleteTempFiles touches nothing
    // after a failed start. The DLL path is Dir + DllName with no separator added, so Dir must end
    // in one.
    TempModulePath = ModFile;
    TempDllPath = Dir + DllName;
    return MusicPlaying;
}

void StopMusic() {
    // Nothing is released before a successful StartMusic, and the temporary files are left in
    // place.
    if (!MusicPlaying) return;
    BASSMOD_MusicFree();
    BASSMOD_Free();
    UnloadBassModDll();
    DeleteTempFiles();
}
