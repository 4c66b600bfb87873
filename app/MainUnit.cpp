/*
 * Runs the intro's main form: FormCreate writes the player files, loads the palette, and lays out
 * the logo and text, and it enables the timer only after the screen mode is set. Each tick counts
 * a frame. After LeadInTicks ticks, each tick clears the surface, types the text and draws the
 * logo over it. LayoutTextPages fills GlyphTable once; DrawTypewriterText reads it every frame and
 * keeps its progress in the Reveal globals.
 */
#include "MainUnit.h"

TfrmMain* frmMain = nullptr;
int32_t FrameCounter = 0;
TSpriteRec LogoSprite;

// Entry i is character i mod 30 of line i / 30, so page 1 fills entries 0 to 209 and page 2 fills
// entries 210 to 419.
std::array<TSpriteRec, 421> GlyphTable{};

// Entries from RevealStart up to, but not including, RevealEnd are drawn. RevealDelay counts ticks
// between characters, RevealPause is non-zero while a complete page is held, and RevealPage is 1
// or 2.
int32_t RevealDelay = 0;
int32_t RevealEnd = 0;
int32_t RevealPause = 0;
int32_t RevealStart = 0;
int32_t RevealPage = 1;

namespace {
// A page of the reveal is the layout's 7 rows of 30 characters; a complete page is held for
// this many ticks before the next one is typed.
constexpr int32_t RevealPageSize = 210;
constexpr int32_t RevealHoldTicks = 300;

// These are the name tables returned by PublishedMethods and PublishedFields, which bind the
// form's handlers and components by name.
const TPublishedMethod kMethods[] = {
    {"FormCreate", published::BindMethod<&TfrmMain::FormCreate>},
    {"FormDestroy", published::BindMethod<&TfrmMain::FormDestroy>},
    {"FormKeyDown", published::BindMethod<&TfrmMain::FormKeyDown>},
    {"dxTimerTimer", published::BindMethod<&TfrmMain::dxTimerTimer>},
};
const TPublishedField kFields[] = {
    {"dxDraw", published::AssignField<&TfrmMain::dxDraw>},
    {"dxTimer", published::AssignField<&TfrmMain::dxTimer>},
    {"ImageList", published::AssignField<&TfrmMain::ImageList>},
    {"dxFont", published::AssignField<&TfrmMain::dxFont>},
};
}  // namespace

std::span<const TPublishedMethod> TfrmMain::PublishedMethods() const { return kMethods; }
std::span<const TPublishedField> TfrmMain::PublishedFields() const { return kFields; }

void TfrmMain::FormCreate(TObject* Sender) {
    (void)Sender;
    WriteEmbeddedFile(GetTempDir() + DllFileName, BassModDllData);
    WriteEmbeddedFile(GetTempDir() + ModuleFileName, ModuleData);
    // Keeping the timer off until the glyphs are laid out and the screen mode is set means no tick
    // draws half-initialised state.
    dxTimer->SetEnabled(false);
    frmMain->DoubleBuffered = true;
    // The image list's colour table goes to the display before it is first
    // initialised.
    ImageList->Items.MakeColorTable();
    for (int i = 0; i < 256; ++i) dxDraw->ColorTable[i] = ImageList->Items.ColorTable[i];
    for (int i = 0; i < 256; ++i) dxDraw->DefColorTable[i] = ImageList->Items.ColorTable[i];
    dxDraw->UpdatePalette();
    // X 12, Y 5, Extra1 2, Width 0, Height 0, ExtraA-ExtraC 255, Extra2 0, item 0: the logo.
    InitSprite(LogoSprite, 12, 5, 2, 0, 0, 255, 255, 255, 0, 0);
    InitFontAndText();
    ToggleScreenMode(dxDraw, dxTimer, frmMain);
    Application.ProcessMessages();
    dxTimer->SetEnabled(true);
}

void TfrmMain::FormDestroy(TObject* Sender) {
    (void)Sender;
    StopMusic();
    dxTimer->SetEnabled(false);
}

void TfrmMain::FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift) {
    (void)Sender;
    (void)Shift;
    if (Key == 27) Close();  // Escape
}

void TfrmMain::dxTimerTimer(TObject* Sender, int LagCount) {
    (void)Sender;
    (void)LagCount;
    ++FrameCounter;
    if (FrameCounter > LeadInTicks) {
        if (dxDraw->Surface()) dxDraw->Surface()->Fill(0);
        DrawTypewriterText();
        DrawSprite(LogoSprite, dxDraw, ImageList);
        dxDraw->Flip();
    }
    // The music starts once, on the tick before the first drawn frame, from the files FormCreate
    // wrote.
    if (FrameCounter == LeadInTicks) {
        StartMusic(GetTempDir(), DllFileName, GetTempDir() + ModuleFileName);
    }
}

void TfrmMain::InitFontAndText() {
    // Cells of 10 x 18 in 2 rows of 26, appended from item 1, black transparent.
    BuildFontImages(dxFont, ImageList, 10, 18, 2, 26, 1, 0, true);
    // The text block's origin at (0, 90), one cell a character, 2 pages, glyphs from item 1.
    LayoutTextPages(GlyphTable, GlyphCharset, TextLines, 0, 90, 10, 18, 2, 1);
}

void LayoutTextPages(std::span<TSpriteRec> Table, const std::string& Charset,
                     std::span<const std::string> Lines, int OriginX, int OriginY, int CharWidth,
                     int LineHeight, int Pages, int FirstImage) {
    if (Lines.empty() || Pages < 1) return;
    const int w = static_cast<int>(Lines[0].size());
    const int m = static_cast<int>(Lines.size()) / Pages;
    int row = 0;
    size_t i = 0;
    for (int L = 0; L < Pages * m; ++L) {
        row = row == m ? 1 : row + 1;
        const std::string& line = Lines[size_t(L)];
        for (int j = 1; j <= w; ++j) {
            // The entry's own copy of its character, only while it is looked up.
            TSpriteRec Entry = i < Table.size() ? Table[i] : TSpriteRec{};
            Entry.Ch = size_t(j - 1) < line.size() ? line[size_t(j - 1)] : '\0';
            const auto k = Charset.find(Entry.Ch);
            if (k != std::string::npos && i < Table.size()) {
                Table[i].ImageIndex = FirstImage + static_cast<int>(k);
                Table[i].X = OriginX + j * CharWidth;
                Table[i].Y = OriginY + row * LineHeight;
                Table[i].Width = CharWidth;
                Table[i].Height = LineHeight;
            }
            ++i;
        }
    }
}

void TfrmMain::DrawTypewriterText() {
    if (RevealPause == 0) {
        ++RevealDelay;
        // One character is added every four ticks, so a page of 210 takes 840 ticks. The hold
        // starts once RevealEnd reaches RevealPage * 210.
        if (RevealDelay > 3) {
            if (RevealPage * RevealPageSize > RevealEnd)
                ++RevealEnd;
            else
                ++RevealPause;
            RevealDelay = 0;
        }
    } else {
        ++RevealPause;
        if (RevealPause > RevealHoldTicks) {
            RevealPause = 0;
            // After page 2 the reveal restarts at page 1 with one character already shown. Page 2
            // starts at 210, where RevealEnd already stands.
            if (RevealPage == 2) {
                RevealStart = 0;
                RevealPage = 1;
                RevealEnd = 1;
            } else {
                RevealStart += RevealPageSize;
                ++RevealPage;
            }
        }
    }
    TDirectDrawSurface* Surface = dxDraw->Surface();
    for (int i = RevealStart; i < RevealEnd; ++i) {
        const TSpriteRec& Entry = GlyphTable[size_t(i)];
        ImageList->Items[Entry.ImageIndex].Draw(Surface, Entry.X, Entry.Y, 0);
    }
}
