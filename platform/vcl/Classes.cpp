/*
 * Implements component ownership, the class and resource registries, and the reader that turns a
 * binary form definition into a tree of components. ReadRootComponent checks the signature and the
 * root's class, then ReadObjectInto reads each object's properties through the class's
 * ReadProperty and creates children with the factory registered for their class name, all of them
 * owned by the root. Component references are queued as fixups and resolved only after every
 * component has been read, and every published field of the root must have been filled by then.
 * Loading flags are cleared, then each component gets Loaded. One depth counter, shared by objects
 * and collection values, bounds the recursion.
 */
#include "Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "Os.h"

// ---------------------------------------------------------------- components

TComponent::TComponent(TComponent* AOwner) {
    // Insert also sets owner_, which the destructor later uses to detach this component from its
    // owner.
    if (AOwner) AOwner->Insert(this);
}

TComponent::~TComponent() {
    // Children go first, while this component is still whole; unlinking from the owner afterwards
    // keeps the owner's list free of a pointer to a deleted object.
    DestroyComponents();
    if (owner_) owner_->Remove(this);
}

void TComponent::Insert(TComponent* component) {
    // Appending keeps the list in creation order, so DestroyComponents, which takes from the back,
    // frees the newest first.
    components_.push_back(component);
    component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
    // Only the first match is erased, and a component that is not in the list is tolerated; its
    // owner_ is cleared either way.
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end()) components_.erase(it);
    component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
    // An owner deletes what it owns; each child removes itself from the list.
    while (!components_.empty()) {
        // Taking back() each time frees the newest first, and BeforeDestruction runs before delete
        // so overrides still see a whole object.
        TComponent* last = components_.back();
        last->BeforeDestruction();
        delete last;
    }
}

void TComponent::ForgetComponents() {
    // Without clearing owner_, a child's later destructor would call Remove on this component.
    for (TComponent* c : components_) c->owner_ = nullptr;
    components_.clear();
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    // An empty name never matches, not even a child whose Name is empty.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_) {
        // The lengths are compared first, then the letters without regard to case: "Button1" finds
        // a child named "BUTTON1". The first match in creation order wins.
        if (c->Name.size() == name.size() &&
            std::equal(name.begin(), name.end(), c->Name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return c;
    }
    return nullptr;
}

bool TComponent::ReadProperty(std::string_view name, const TValue& value, TReader& reader) {
    // Design-time placement of a component: nothing at run time uses it,
    // but it must be a number.
    constexpr auto placement = [](TComponent&, const TValue& v, TReader&) {
        (void)TReader::IntValue(v);
    };
    // This static table is shared by every instance, and ReadTableProperty looks rows up by exact,
    // case-sensitive name.
    static constexpr TPropertyReader<TComponent> kProperties[] = {
        {"Name",
         [](TComponent& c, const TValue& v, TReader&) { c.Name = TReader::StringValue(v); }},
        {"Left", placement},
        {"Top", placement},
    };
    // Returning false for any other name lets the reader report an unknown property; derived
    // classes try their own tables first, then call this.
    return ReadTableProperty(kProperties, *this, name, value, reader);
}

// ------------------------------------------------------------ class registry

namespace {
// A function-local static is constructed on first use, so registrations made from other static
// initialisers find the map ready; std::less<> lets a string_view be looked up without building a
// string.
std::map<std::string, TComponentFactory, std::less<>>& ClassTable() {
    static std::map<std::string, TComponentFactory, std::less<>> table;
    return table;
}
}  // namespace

void RegisterComponentClass(std::string_view className, TComponentFactory factory) {
    // Registering a name again replaces the earlier factory.
    ClassTable()[std::string(className)] = factory;
}

TComponentFactory FindClass(std::string_view className) {
    auto& table = ClassTable();
    auto it = table.find(className);
    // Returns null instead of throwing; ReadObjectInto turns a null into EClassNotFound.
    return it == table.end() ? nullptr : it->second;
}

// ------------------------------------------------------------------- values

const char* TValue::KindName() const {
    switch (kind) {
        case Kind::Int:
            return "integer";
        case Kind::Bool:
            return "boolean";
        case Kind::String:
            return "string";
        case Kind::Ident:
            return "identifier";
        case Kind::Binary:
            return "binary data";
        case Kind::Set:
            return "set";
        case Kind::Collection:
            return "collection";
    }
    // The fallback for a kind value outside the enumeration.
    return "value";
}

// Each accessor checks the kind that ReadValue set and throws EReadError naming the expected kind;
// ReadProperties then prefixes the component and property.
int64_t TReader::IntValue(const TValue& value) {
    if (value.kind != TValue::Kind::Int)
        throw EReadError("Invalid property value: integer expected");
    return value.integer;
}
bool TReader::BoolValue(const TValue& value) {
    if (value.kind != TValue::Kind::Bool)
        throw EReadError("Invalid property value: boolean expected");
    // ReadValue stores a boolean as 0 or 1 in integer.
    return value.integer != 0;
}
const std::string& TReader::StringValue(const TValue& value) {
    if (value.kind != TValue::Kind::String)
        throw EReadError("Invalid property value: string expected");
    return value.text;
}
const std::string& TReader::IdentValue(const TValue& value) {
    if (value.kind != TValue::Kind::Ident)
        throw EReadError("Invalid property value: identifier expected");
    return value.text;
}

// ------------------------------------------------------------------- reader

TReader::TReader(std::span<const uint8_t> data) : data_(data) {}

// A real definition nests a few levels (form, component, collection item);
// anything deeper than this is damage, and reading it recursively would run
// out of stack long before it ran out of bytes.
constexpr int kMaxNesting = 32;

struct TReader::NestingGuard {
    explicit NestingGuard(TReader& reader) : reader_(reader) {
        // The counter is raised before the check and lowered again on failure, because a
        // constructor that throws never gets its destructor run.
        if (++reader_.depth_ > kMaxNesting) {
            --reader_.depth_;
            throw EReadError("Invalid stream format: objects nested too deeply");
        }
    }
    ~NestingGuard() { --reader_.depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    TReader& reader_;
};

std::span<const uint8_t> TReader::ReadBytes(size_t length) {
    // Comparing the remaining size with length, instead of pos_ + length with the size, means a
    // huge length cannot overflow; pos_ never exceeds the size.
    if (data_.size() - pos_ < length)
        throw EReadError("Stream read error: the form definition ends early");
    const auto bytes = data_.subspan(pos_, length);
    pos_ += length;
    return bytes;
}

uint8_t TReader::ReadByte() { return ReadBytes(1)[0]; }

uint32_t TReader::ReadUInt32() {
    const auto bytes = ReadBytes(4);
    uint32_t v = 0;
    // The value is little-endian: bytes 01 02 00 00 give 0x201, that is 513.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[size_t(i)]) << (8 * i);
    return v;
}

std::string TReader::ReadShortString() {
    // The string is a length byte followed by that many bytes, so it holds at most 255 characters;
    // a zero length gives the empty string that ends name lists.
    const auto bytes = ReadBytes(ReadByte());
    return std::string(bytes.begin(), bytes.end());
}

TValue TReader::ReadValue() {
    // A TValue defaults to Kind::Int, so the three integer tags only need to set integer.
    TValue v;
    const uint8_t tag = ReadByte();
    switch (tag) {
        case vaInt8:
            // The value is sign-extended: byte 0xFF gives -1.
            v.integer = static_cast<int8_t>(ReadByte());
            break;
        case vaInt16: {
            uint16_t lo = ReadByte(), hi = ReadByte();
            // The low byte comes first: 0x34 then 0x12 gives 0x1234, and 0x00 then 0x80 gives
            // -32768 after the cast.
            v.integer = static_cast<int16_t>(lo | (hi << 8));
            break;
        }
        case vaInt32:
            v.integer = static_cast<int32_t>(ReadUInt32());
            break;
        case vaFalse:
        case vaTrue:
            v.kind = TValue::Kind::Bool;
            v.integer = tag == vaTrue;
            break;
        case vaString:
            v.kind = TValue::Kind::String;
            v.text = ReadShortString();
            break;
        case vaLString: {
            v.kind = TValue::Kind::String;
            // The length takes four bytes, and ReadBytes refuses it before anything is copied when
            // the stream is shorter.
            const auto bytes = ReadBytes(ReadUInt32());
            v.text.assign(bytes.begin(), bytes.end());
            break;
        }
        case vaIdent:
            v.kind = TValue::Kind::Ident;
            v.text = ReadShortString();
            break;
        case vaBinary: {
            v.kind = TValue::Kind::Binary;
            const auto bytes = ReadBytes(ReadUInt32());
            v.bytes.assign(bytes.begin(), bytes.end());
            break;
        }
        case vaSet:
            v.kind = TValue::Kind::Set;
            // Member names end at an empty string, so an empty set is that terminator alone.
            for (std::string m = ReadShortString(); !m.empty(); m = ReadShortString())
                v.members.push_back(std::move(m));
            break;
        case vaCollection: {
            // A collection's item values are read recursively through ReadValue, so they count
            // toward the same nesting limit as objects.
            const NestingGuard nested(*this);
            v.kind = TValue::Kind::Collection;
            // Each item starts with vaList and holds name/value pairs ended by an empty name;
            // vaNull ends the collection.
            for (uint8_t marker = ReadByte(); marker != vaNull; marker = ReadByte()) {
                if (marker != vaList)
                    throw EReadError("Invalid stream format: collection item expected");
                TValue::Item item;
                for (std::string name = ReadShortString(); !name.empty(); name = ReadShortString())
                    item.push_back({name, ReadValue()});
                v.items.push_back(std::move(item));
            }
            break;
        }
        default:
            // Any tag not listed stops the read, and the message carries the tag's number.
            throw EReadError(Format("Invalid stream format: unknown value type %u", tag));
    }
    return v;
}

void TReader::ReadProperties(TComponent* component) {
    // Properties come as name/value pairs until an empty name.
    for (std::string name = ReadShortString(); !name.empty(); name = ReadShortString()) {
        TValue value = ReadValue();
        // A component with no Name yet is reported under where_, which the caller sets before the
        // read.
        const std::string where = (component->Name.empty() ? where_ : component->Name) + "." + name;
        try {
            if (!component->ReadProperty(name, value, *this))
                throw EReadError("Property " + name + " does not exist");
        } catch (const EReadError& e) {
            // A message that is already prefixed is passed on unchanged, so it names one location
            // only. For example, "Invalid property value: integer expected" on Button1.Left
            // becomes "Error reading Button1.Left: Invalid property value: integer expected".
            if (e.Message.rfind("Error reading ", 0) == 0) throw;
            throw EReadError("Error reading " + where + ": " + e.Message);
        }
    }
}

void TReader::ReadObjectInto(TComponent* component) {
    // The guard lasts for the whole object, including the children that the recursive call below
    // reads.
    const NestingGuard nested(*this);
    // Loading stays true until ReadRootComponent has done the fixups, and loaded_ keeps the read
    // order for the Loaded calls.
    component->loading_ = true;
    loaded_.push_back(component);
    ReadProperties(component);
    // After the properties come child objects, each a class name followed by a name, ended by an
    // empty class name.
    for (std::string className = ReadShortString(); !className.empty();
         className = ReadShortString()) {
        std::string name = ReadShortString();
        TComponentFactory factory = FindClass(className);
        if (!factory) throw EClassNotFound("Class " + className + " not found");
        // The root owns every component of its definition.
        TComponent* child = factory(root_).release();
        child->Name = name;
        // A component without a field of its name is found by name.
        const auto fields = root_->PublishedFields();
        // Each field whose name matches is assigned and marked, so a later component with the same
        // name overwrites an earlier one.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (name != fields[i].name) continue;
            // assign fails when the component's type is not the field's, which AssignField checks
            // with dynamic_cast.
            if (!fields[i].assign(root_, child))
                throw EReadError("Field " + name + " is not a " + className);
            fieldsFilled_[i] = true;
        }
        // where_ labels the fixups queued while this child's properties are read; the messages
        // that use it come after all reading ends.
        where_ = name;
        ReadObjectInto(child);
    }
}

TMethod TReader::FindMethod(const TValue& value) const {
    // The name is matched exactly, with case, against the root's published methods only, and the
    // first match is bound to root_.
    const std::string& name = IdentValue(value);
    for (const auto& method : root_->PublishedMethods()) {
        if (name == method.name) return method.bind(root_);
    }
    throw EReadError("Method '" + name + "' not found in " + root_->Name);
}

void TReader::AddFixup(const TValue& value, std::function<bool(TComponent*)> assign) {
    // Only the location and the identifier are kept; assign runs once all components exist, so a
    // reference may name a component that is read later.
    fixups_.push_back({where_, IdentValue(value), std::move(assign)});
}

void TReader::ReadRootComponent(TComponent* root) {
    root_ = root;
    // A stream shorter than the signature is refused before memcmp could read past its end.
    if (data_.size() < sizeof kFormSignature ||
        std::memcmp(data_.data(), kFormSignature, sizeof kFormSignature) != 0)
        throw EReadError("Invalid stream format: no TPF0 signature");
    pos_ = sizeof kFormSignature;
    const std::string className = ReadShortString();
    // A definition read into a form of another class would bind its
    // handlers and fields by names that class does not mean.
    if (className != root->ClassName())
        throw EReadError("Invalid stream format: the definition is of class " + className +
                         ", not " + std::string(root->ClassName()));
    std::string name = ReadShortString();
    root->Name = name;
    where_ = name;
    // There is one flag per published field, matched by index in ReadObjectInto.
    fieldsFilled_.assign(root->PublishedFields().size(), false);
    ReadObjectInto(root);
    // Only the byte at pos_ is looked at: the end of the data, or a vaNull there, passes.
    if (pos_ != data_.size() && data_[pos_] != vaNull)
        throw EReadError("Invalid stream format: data after the root object");
    // The form class's code uses its fields without a check: a definition
    // that leaves one empty is refused here, not met later as a null.
    const auto fields = root->PublishedFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (!fieldsFilled_[i])
            throw EReadError("Error reading " + name + ": the definition has no component " +
                             fields[i].name);
    for (auto& fixup : fixups_) {
        // A reference may name a component the root owns, matched without regard to case, or the
        // root itself by its exact name.
        TComponent* target = root->FindComponent(fixup.ident);
        if (!target && fixup.ident == root->Name) target = root;
        if (!target)
            throw EReadError("Error reading " + fixup.where + ": invalid reference to '" +
                             fixup.ident + "'");
        if (!fixup.assign(target))
            throw EReadError("Error reading " + fixup.where + ": '" + fixup.ident +
                             "' is of the wrong class");
    }
    fixups_.clear();
    // Every flag is cleared before any Loaded call, so a Loaded override finds all components out
    // of the loading state; Loaded then runs in read order, root first.
    for (TComponent* c : loaded_) c->loading_ = false;
    for (TComponent* c : loaded_) c->Loaded();
    loaded_.clear();
}

// ------------------------------------------------------------ memory stream

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    // A zero or negative count writes nothing and reports 0.
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    data_.insert(data_.end(), bytes, bytes + count);
    return count;
}

// ---------------------------------------------------------------- resources

namespace {
std::vector<TResource>& ResourceTable() {
    static std::vector<TResource> table;
    return table;
}
}  // namespace

void RegisterResources(std::span<const TResource> resources) {
    auto& table = ResourceTable();
    // Appending keeps the earlier entries, and because FindResourceData searches from the end, the
    // latest registration of a name wins.
    table.insert(table.end(), resources.begin(), resources.end());
}

std::span<const uint8_t> FindResourceData(std::string_view name) {
    // The newest registration of a name is the one in force.
    const auto& table = ResourceTable();
    for (auto r = table.rbegin(); r != table.rend(); ++r)
        if (name == r->name) return r->data;
    throw EResNotFound("Resource " + std::string(name) + " not found");
}

// Saving replaces the file instead of truncating it: a running process that
// has the old file mapped (a loaded library) keeps its pages, and a link
// planted at the name is replaced rather than followed.
void TMemoryStream::SaveToFile(const std::string& fileName) const {
    // The OS layer reports which step failed: Create becomes EFCreateError naming the file, and
    // Write becomes EWriteError.
    const os::SaveResult saved = os::SaveFile(fileName, data_);
    switch (saved.failure) {
        case os::SaveFailure::None:
            return;
        case os::SaveFailure::Create:
            throw EFCreateError(
                Format("Cannot create file \"%s\". %s", fileName.c_str(), saved.reason.c_str()));
        case os::SaveFailure::Write:
            throw EWriteError(Format("Stream write error (%s)", saved.reason.c_str()));
    }
}
