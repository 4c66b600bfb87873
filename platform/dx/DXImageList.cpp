/*
 * A picture collection holds items that own their stored pictures. Each item makes a 16-bit
 * surface from its picture when the linked display is initialised or restored, and drops it on
 * finalisation. The image list links a collection to a display and registers with it, so the
 * display's calls reach every item. Items draw either as a whole picture or as grid patterns cut
 * by PatternWidth and PatternHeight. Reading builds items from a stored collection and links the
 * display through a fixup that runs once the reference resolves.
 */
#include "DXImageList.h"

#include <algorithm>

#include "DXDIB.h"
#include "DXDisplay.h"

namespace {

// The colour names that stored definitions use.
constexpr TIdent<TColor> kColorNames[] = {
    {"clBlack", clBlack},
};

}  // namespace

int TPictureCollectionItem::Index() const { return collection_.IndexOf(*this); }

void TPictureCollectionItem::SetIndex(int index) {
    const int current = Index();
    // Moving to the current index or outside the list is ignored without error.
    if (index != current && index >= 0 && index < collection_.Count())
        collection_.Move(current, index);
}

int TPictureCollectionItem::PatternCount() const {
    const int w = Picture.Width(), h = Picture.Height();
    if (w == 0 || h == 0) return 0;
    // A pattern size of zero or less means the whole picture's size in that direction.
    const int pw = PatternWidth > 0 ? PatternWidth : w;
    const int ph = PatternHeight > 0 ? PatternHeight : h;
    // Only whole patterns count. For example, a 100x40 picture with 32x20 patterns gives 3*2 = 6,
    // and the last 4 columns of pixels are never used.
    return std::max(w / pw, 0) * std::max(h / ph, 0);
}

TRect TPictureCollectionItem::PatternRect(int index) const {
    const int w = Picture.Width();
    const int pw = PatternWidth > 0 ? PatternWidth : w;
    const int ph = PatternHeight > 0 ? PatternHeight : Picture.Height();
    // Patterns number row by row. With the same 100x40 picture and 32x20 patterns there are 3
    // columns, so index 4 gives the rect (32,20)-(64,40).
    const int columns = std::max(w / std::max(pw, 1), 1);
    const int left = (index % columns) * pw, top = (index / columns) * ph;
    return Rect(left, top, left + pw, top + ph);
}

void TPictureCollectionItem::Draw(TDirectDrawSurface* dest, int x, int y, int patternIndex) const {
    if (!surface_ || !dest) return;
    // Only a start past the right or bottom edge is rejected here; the surface's Draw clips the
    // rest.
    if (x > dest->Width() || y > dest->Height()) return;
    // An item that is one whole picture has one pattern, the picture; most
    // items are, so their draws skip the pattern arithmetic.
    const int w = Picture.Width(), h = Picture.Height();
    if ((PatternWidth <= 0 || PatternWidth == w) && (PatternHeight <= 0 || PatternHeight == h)) {
        // A whole-picture item has only pattern 0.
        if (patternIndex != 0 || w == 0 || h == 0) return;
        // The colour key is converted to RGB565 to match the surface's pixels.
        dest->Draw(x, y, Rect(0, 0, w, h), *surface_, Transparent, ColorToRGB565(TransparentColor));
        return;
    }
    if (patternIndex < 0 || patternIndex >= PatternCount()) return;
    dest->Draw(x, y, PatternRect(patternIndex), *surface_, Transparent,
               ColorToRGB565(TransparentColor));
}

void TPictureCollectionItem::Restore() {
    // The old surface is dropped first, so an empty or missing picture leaves the item with none.
    surface_.reset();
    const TGraphic* graphic = Picture.Graphic();
    if (!graphic || graphic->Empty()) return;
    auto surface = std::make_unique<TDirectDrawSurface>(graphic->Width(), graphic->Height());
    surface->LoadFrom(*graphic);
    // Computing the key's row extents now means Draw's own PrepareKey call for the same key
    // returns at once.
    if (Transparent) surface->PrepareKey(ColorToRGB565(TransparentColor));
    // Assigned only when complete, so if loading throws, the item has no surface.
    surface_ = std::move(surface);
}

TPictureCollectionItem& TPictureCollection::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    return *items_[size_t(index)];
}

TPictureCollectionItem& TPictureCollection::Add() {
    items_.push_back(std::make_unique<TPictureCollectionItem>(*this));
    return *items_.back();
}

int TPictureCollection::IndexOf(const TPictureCollectionItem& item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == &item) return static_cast<int>(i);
    return -1;
}

void TPictureCollection::Move(int from, int to) {
    // Both indices must be in range; the item ends at index `to`. For example, moving 0 to 2 in
    // [A,B,C] erases to [B,C], then inserts to give [B,C,A].
    auto item = std::move(items_[size_t(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
}

void TPictureCollection::MakeColorTable() {
    // Entries beyond the colours found stay zero.
    ColorTable = {};
    size_t used = 0;
    for (const auto& item : items_) {
        // Only TDIB pictures have palettes to contribute; other graphics are skipped.
        const auto* dib = dynamic_cast<const TDIB*>(item->Picture.Graphic());
        if (!dib) continue;
        for (uint32_t c : dib->Palette()) {
            // Once the table is full, the remaining colours are dropped.
            if (used == ColorTable.size()) return;
            // A palette entry holds blue in the low byte, then green, then red. For example,
            // 0x112233 gives blue 0x33, green 0x22, red 0x11, and reserved 0.
            TRGBQuad q{uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF), 0};
            // A colour already in the table keeps its first slot; only blue, green and red are
            // compared.
            const bool known =
                std::any_of(ColorTable.begin(), ColorTable.begin() + used, [&](const TRGBQuad& e) {
                    return e.rgbBlue == q.rgbBlue && e.rgbGreen == q.rgbGreen &&
                           e.rgbRed == q.rgbRed;
                });
            if (!known) ColorTable[used++] = q;
        }
    }
}

void TPictureCollection::Restore() {
    for (auto& item : items_) item->Restore();
}
void TPictureCollection::Finalize() {
    for (auto& item : items_) item->Finalize();
}

TDXImageList::~TDXImageList() {
    // Unregisters so the display no longer calls into this list.
    if (dxDraw_) dxDraw_->RemoveImageList(this);
}

void TDXImageList::SetDXDraw(TDXDraw* dxDraw) {
    if (dxDraw_ == dxDraw) return;
    if (dxDraw_) {
        dxDraw_->RemoveImageList(this);
        // Surfaces made for the old display are dropped.
        Items.Finalize();
    }
    dxDraw_ = dxDraw;
    if (dxDraw_) {
        dxDraw_->AddImageList(this);
        // Surfaces are made at once for a display that is already initialised, which will not call
        // again until its next Initialize or restore.
        if (dxDraw_->Initialized()) Items.Restore();
    }
}

bool TDXImageList::ReadProperty(std::string_view name, const TValue& value, TReader& reader) {
    using Item = TPictureCollectionItem;
    // The properties of a stored item of the list.
    static constexpr TPropertyReader<Item> kItemProperties[] = {
        {"Name", [](Item& i, const TValue& v, TReader&) { i.Name = TReader::StringValue(v); }},
        {"PatternWidth", [](Item& i, const TValue& v,
                            TReader&) { i.PatternWidth = static_cast<int>(TReader::IntValue(v)); }},
        {"PatternHeight",
         [](Item& i, const TValue& v, TReader&) {
             i.PatternHeight = static_cast<int>(TReader::IntValue(v));
         }},
        {"SystemMemory",
         [](Item& i, const TValue& v, TReader&) { i.SystemMemory = TReader::BoolValue(v); }},
        {"Transparent",
         [](Item& i, const TValue& v, TReader&) { i.Transparent = TReader::BoolValue(v); }},
        {"TransparentColor",
         [](Item& i, const TValue& v, TReader&) {
             // An identifier is looked up among the colour names; any other value is read as a
             // number.
             i.TransparentColor = v.kind == TValue::Kind::Ident
                                      ? TReader::EnumValue(v, kColorNames)
                                      : static_cast<TColor>(TReader::IntValue(v));
         }},
        {"Picture.Data",
         [](Item& i, const TValue& v, TReader&) {
             if (v.kind != TValue::Kind::Binary)
                 throw EReadError("Invalid property value: binary data expected");
             i.Picture.LoadData(v.bytes);
         }},
    };
    static constexpr TPropertyReader<TDXImageList> kProperties[] = {
        {"DXDraw",
         [](TDXImageList& l, const TValue& v, TReader& r) {
             // The named component may not exist yet, so linking waits for the reader to resolve
             // it. The fixup reports failure for a component that is not a display.
             r.AddFixup(v, [&l](TComponent* c) {
                 auto* dxDraw = dynamic_cast<TDXDraw*>(c);
                 if (!dxDraw) return false;
                 l.SetDXDraw(dxDraw);
                 return true;
             });
         }},
        {"Items",
         [](TDXImageList& l, const TValue& v, TReader& r) {
             if (v.kind != TValue::Kind::Collection)
                 throw EReadError("Invalid property value: collection expected");
             for (const auto& stored : v.items) {
                 // Each stored item is appended to the existing items, and any item property not
                 // in the table fails the read with its name.
                 Item& item = l.Items.Add();
                 for (const auto& [prop, itemValue] : stored)
                     if (!ReadTableProperty(kItemProperties, item, prop, itemValue, r))
                         throw EReadError("Property Items." + prop + " does not exist");
             }
         }},
    };
    return ReadTableProperty(kProperties, *this, name, value, reader) ||
           TComponent::ReadProperty(name, value, reader);
}
