// Objects, components with ownership, events, streams and the class registry
// that the form reader creates components from.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "StreamFormat.h"
#include "SysUtils.h"

class TObject {
  public:
    virtual ~TObject() = default;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

enum TShiftBit : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = uint8_t;

class TComponent;
class TReader;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
// A bound handler: a std::function of the event type it was published
// with, whatever unit declares that type.
using TMethod = std::any;

// A handler that a form class publishes for its stored definition to bind.
struct TPublishedMethod {
    const char* name;
    TMethod (*bind)(TComponent* self);
};
// A component field that the reader fills with the component of that name.
struct TPublishedField {
    const char* name;
    bool (*assign)(TComponent* self, TComponent* value);
};

namespace published {
template <class T>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using Class = C;
    using Function = std::function<R(A...)>;
};
template <class C, class T>
struct MemberOf<T * C::*> {
    using Class = C;
    using Type = T;
};

template <auto M>
TMethod BindMethod(TComponent* self) {
    using Traits = MemberOf<decltype(M)>;
    auto* object = static_cast<typename Traits::Class*>(self);
    return typename Traits::Function(
        [object](auto&&... args) { (object->*M)(std::forward<decltype(args)>(args)...); });
}

template <auto F>
bool AssignField(TComponent* self, TComponent* value) {
    using Traits = MemberOf<decltype(F)>;
    auto* typed = dynamic_cast<typename Traits::Type*>(value);
    if (!typed) return false;
    static_cast<typename Traits::Class*>(self)->*F = typed;
    return true;
}
}  // namespace published

// A value read from a stored definition.
struct TValue {
    enum class Kind { Int, Bool, String, Ident, Binary, Set, Collection };
    struct Property;
    using Item = std::vector<Property>;
    Kind kind = Kind::Int;
    int64_t integer = 0;
    std::string text;                  // String, Ident
    std::vector<uint8_t> bytes;        // Binary
    std::vector<std::string> members;  // Set
    std::vector<Item> items;           // Collection
    const char* KindName() const;
};
struct TValue::Property {
    std::string name;
    TValue value;
};

class TComponent : public TObject {
  public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string Name;
    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(index); }
    TComponent* FindComponent(std::string_view name) const;
    // Frees every owned component, newest first.
    void DestroyComponents();

    // Stored-definition support. ReadProperty returns false for a name the
    // class does not know; the reader then reports it.
    virtual bool ReadProperty(std::string_view name, const TValue& value, TReader& reader);
    // Called once all components of a definition are read and fixed up.
    virtual void Loaded() {}
    // Called by an owner just before it deletes the component, while the
    // component is still whole (destruction events run here).
    virtual void BeforeDestruction() {}
    bool Loading() const { return loading_; }

    virtual std::span<const TPublishedMethod> PublishedMethods() const { return {}; }
    virtual std::span<const TPublishedField> PublishedFields() const { return {}; }
    // The class name that a stored definition's root must carry to be read
    // into this component: a form class gives its own.
    virtual std::string_view ClassName() const { return "TComponent"; }

  protected:
    // Lets go of every owned component without deleting it.
    void ForgetComponents();

  private:
    friend class TReader;
    void Insert(TComponent* component);
    void Remove(TComponent* component);
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    bool loading_ = false;
};

// An identifier that a stored definition may give an enumerated or
// set-valued property, and the value it stands for.
template <class T>
struct TIdent {
    const char* name;
    T value;
};
// The value of `name` in `names`; null when it is not there.
template <class T, size_t N>
const T* FindIdent(const TIdent<T> (&names)[N], std::string_view name) {
    for (const TIdent<T>& ident : names)
        if (name == ident.name) return &ident.value;
    return nullptr;
}

// How a class reads one of its stored properties: a row of the class's
// table of properties, by name.
template <class C>
struct TPropertyReader {
    const char* name;
    void (*read)(C& self, const TValue& value, TReader& reader);
};
// A stored property that changes nothing at run time.
template <class C>
void IgnoreProperty(C&, const TValue&, TReader&) {}
// Reads the property by its row in `table`; false when no row has its name.
template <class C, size_t N>
bool ReadTableProperty(const TPropertyReader<C> (&table)[N], C& self, std::string_view name,
                       const TValue& value, TReader& reader) {
    for (const TPropertyReader<C>& row : table) {
        if (name == row.name) {
            row.read(self, value, reader);
            return true;
        }
    }
    return false;
}

// The registry of classes that stored definitions may name.
using TComponentFactory = std::unique_ptr<TComponent> (*)(TComponent* owner);
void RegisterComponentClass(std::string_view className, TComponentFactory factory);
TComponentFactory FindClass(std::string_view className);
template <class T>
void RegisterComponentClass(std::string_view className) {
    RegisterComponentClass(className, [](TComponent* owner) -> std::unique_ptr<TComponent> {
        return std::make_unique<T>(owner);
    });
}

// Reads a binary form stream ("TPF0") into an existing root component:
// children are created by class name, properties set by name, references
// fixed up once all are read, handlers bound by name from the root's table.
class TReader {
  public:
    explicit TReader(std::span<const uint8_t> data);
    void ReadRootComponent(TComponent* root);

    // For ReadProperty implementations.
    TComponent* Root() const { return root_; }
    // Binds an event property to the root's published method of that name.
    TMethod FindMethod(const TValue& value) const;
    template <class E>
    E BindEvent(const TValue& value) const {
        TMethod method = FindMethod(value);
        if (auto* event = std::any_cast<E>(&method)) return *event;
        throw EReadError("Method '" + value.text + "' has the wrong parameters for this event");
    }
    // Defers a component reference until every component has been read.
    void AddFixup(const TValue& value, std::function<bool(TComponent*)> assign);
    // A value of the kind named, or an error saying which kind was expected.
    static int64_t IntValue(const TValue& value);
    static bool BoolValue(const TValue& value);
    static const std::string& StringValue(const TValue& value);
    static const std::string& IdentValue(const TValue& value);
    // The value an enumerated identifier stands for in `names`.
    template <class T, size_t N>
    static T EnumValue(const TValue& value, const TIdent<T> (&names)[N]) {
        const std::string& ident = IdentValue(value);
        if (const T* found = FindIdent(names, ident)) return *found;
        throw EReadError("Invalid property value '" + ident + "'");
    }
    // The union of the values a set's members stand for in `names`.
    template <class T, size_t N>
    static T SetValue(const TValue& value, const TIdent<T> (&names)[N]) {
        if (value.kind != TValue::Kind::Set)
            throw EReadError("Invalid property value: set expected");
        T set = 0;
        for (const std::string& member : value.members) {
            const T* found = FindIdent(names, member);
            if (!found) throw EReadError("Invalid property value '" + member + "'");
            set |= *found;
        }
        return set;
    }

  private:
    struct Fixup {
        std::string where, ident;
        std::function<bool(TComponent*)> assign;
    };
    void ReadObjectInto(TComponent* component);
    void ReadProperties(TComponent* component);
    TValue ReadValue();
    // The next `length` bytes; throws when the stream ends before them.
    std::span<const uint8_t> ReadBytes(size_t length);
    uint8_t ReadByte();
    std::string ReadShortString();
    uint32_t ReadUInt32();
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    TComponent* root_ = nullptr;
    std::vector<Fixup> fixups_;
    std::vector<TComponent*> loaded_;
    // Which of the root's published fields a component has filled.
    std::vector<bool> fieldsFilled_;
    std::string where_;
    // Nesting of objects and collection items being read; bounded so that a
    // hostile stream cannot exhaust the stack.
    int depth_ = 0;
    struct NestingGuard;
};

// Growable in-memory stream.
class TMemoryStream : public TObject {
  public:
    int64_t Write(const void* buffer, int64_t count);
    void SaveToFile(const std::string& fileName) const;
    int64_t Size() const { return static_cast<int64_t>(data_.size()); }
    const uint8_t* Memory() const { return data_.data(); }

  private:
    std::vector<uint8_t> data_;
};

// Resources built into the executable (the form definitions, the icon).
struct TResource {
    const char* name;
    std::span<const uint8_t> data;
};
// A name registered again takes the place of the earlier registration.
void RegisterResources(std::span<const TResource> resources);
// Throws EResNotFound when the resource does not exist.
std::span<const uint8_t> FindResourceData(std::string_view name);
