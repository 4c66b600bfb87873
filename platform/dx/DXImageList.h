// The image list: a collection of stored pictures that become surfaces of
// a display while it is initialised, and are drawn from in patterns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DXSurface.h"
#include "Forms.h"

class TDXDraw;
class TPictureCollection;

class TPictureCollectionItem {
  public:
    explicit TPictureCollectionItem(TPictureCollection& collection) : collection_(collection) {}
    std::string Name;
    int PatternWidth = 0;
    int PatternHeight = 0;
    bool SystemMemory = false;
    bool Transparent = true;
    TColor TransparentColor = clBlack;
    TPicture Picture;

    int Index() const;
    void SetIndex(int index);
    int PatternCount() const;
    TRect PatternRect(int index) const;
    // Draws nothing until the item has a surface (its display is
    // initialised), for a pattern outside the item, or when clipping leaves
    // nothing.
    void Draw(TDirectDrawSurface* dest, int x, int y, int patternIndex) const;
    bool HasSurface() const { return surface_ != nullptr; }
    const TDirectDrawSurface* ItemSurface() const { return surface_.get(); }
    void Restore();
    void Finalize() { surface_.reset(); }

  private:
    TPictureCollection& collection_;
    std::unique_ptr<TDirectDrawSurface> surface_;
};

class TPictureCollection {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises the list-index error for an index outside the list.
    TPictureCollectionItem& Items(int index) const;
    TPictureCollectionItem& operator[](int index) const { return Items(index); }
    TPictureCollectionItem& Add();
    int IndexOf(const TPictureCollectionItem& item) const;
    void Move(int from, int to);
    // Builds ColorTable from the palettes of the pictures in the list.
    void MakeColorTable();
    TRGBQuads ColorTable{};
    void Restore();
    void Finalize();

  private:
    std::vector<std::unique_ptr<TPictureCollectionItem>> items_;
};

class TDXImageList : public TComponent {
  public:
    explicit TDXImageList(TComponent* AOwner) : TComponent(AOwner) {}
    ~TDXImageList() override;
    TPictureCollection Items;
    TDXDraw* DXDraw() const { return dxDraw_; }
    void SetDXDraw(TDXDraw* dxDraw);
    // Called by the display when it is initialised or restores its
    // surfaces, and when it is finalised.
    void DXDrawInitialized() { Items.Restore(); }
    void DXDrawFinalized() { Items.Finalize(); }
    void DXDrawGone() { dxDraw_ = nullptr; }
    bool ReadProperty(std::string_view name, const TValue& value, TReader& reader) override;

  private:
    TDXDraw* dxDraw_ = nullptr;
};
