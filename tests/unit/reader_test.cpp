// The form reader over small streams built here: what a good stream makes,
// that every kind of fault is a clear error naming what is wrong, and that
// the program itself, given a damaged definition of its main form, shows the
// error and ends normally.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <string>
#include <vector>

#include "Classes.h"
#include "DXClass.h"
#include "DXDraws.h"
#include "Forms.h"
#include "MainUnit.h"
#include "intro_harness.h"

// The program's entry point; the damaged-definition tests run it whole and expect it to return 0
// after showing its error.
int KorvaneMain();

namespace {

// Writes the binary form stream, one value at a time.
class Stream {
  public:
    // Every stream starts with kFormSignature, so a stream built here is refused only for what is
    // written after it.
    Stream() { bytes_.assign(std::begin(kFormSignature), std::end(kFormSignature)); }
    // A short string is one length byte followed by the characters. The size is cast to one byte,
    // so only names up to 255 characters are written as they are.
    Stream& Str(const std::string& s) {
        bytes_.push_back(uint8_t(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // Definition calls End in pairs for each object: the first closes its property list and the
    // second closes its list of owned children.
    Stream& End() { return Byte(vaNull); }
    Stream& Byte(uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    Stream& Int(const std::string& name, int32_t v) {
        Str(name).Byte(vaInt32);
        // Little-endian, low byte first. For example, 320 (0x140) is written as 0x40, 0x01, 0x00,
        // 0x00. A negative value goes through uint32_t, so its two's-complement bytes are written.
        for (int i = 0; i < 4; ++i) Byte(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    // A boolean has no payload: the tag alone carries the value.
    Stream& Bool(const std::string& name, bool v) { return Str(name).Byte(v ? vaTrue : vaFalse); }
    Stream& Ident(const std::string& name, const std::string& v) {
        return Str(name).Byte(vaIdent).Str(v);
    }
    Stream& String(const std::string& name, const std::string& v) {
        return Str(name).Byte(vaString).Str(v);
    }
    // The member names follow the tag, and an empty name ends the set. An empty set is therefore
    // the tag followed directly by that terminator, as the "no border icons" row writes.
    Stream& Set(const std::string& name, const std::vector<std::string>& members) {
        Str(name).Byte(vaSet);
        for (const std::string& m : members) Str(m);
        return Str("");
    }
    // Only the header is written. The caller adds properties, End, children, End.
    Stream& Object(const std::string& cls, const std::string& name) { return Str(cls).Str(name); }
    std::vector<uint8_t> bytes_;
};

// Publishes two handlers and two fields by name. The reader can then bind OnCreate and OnTimer
// identifiers to methods of this instance and store the components named draw and timer in its
// fields.
class TTestForm : public TForm {
  public:
    using TForm::TForm;
    TDXDraw* draw = nullptr;
    TDXTimer* timer = nullptr;
    // Counters that let a test check that a bound handler reaches this very instance.
    int created = 0, ticked = 0;
    void Created(TObject*) { ++created; }
    void Ticked(TObject*, int) { ++ticked; }
    std::span<const TPublishedMethod> PublishedMethods() const override {
        // Static, so the returned span still refers to live storage after the call returns.
        static const TPublishedMethod methods[] = {
            {"Created", published::BindMethod<&TTestForm::Created>},
            {"Ticked", published::BindMethod<&TTestForm::Ticked>},
        };
        return methods;
    }
    std::span<const TPublishedField> PublishedFields() const override {
        static const TPublishedField fields[] = {
            {"draw", published::AssignField<&TTestForm::draw>},
            {"timer", published::AssignField<&TTestForm::timer>},
        };
        return fields;
    }
    // The reader compares this with the root class in the stream, which is how a definition of
    // TOtherForm is refused.
    std::string_view ClassName() const override { return "TTestForm"; }
};

// A good definition, with hooks to spoil one part of it.
struct Spoil {
    // Left at its defaults, Spoil gives the good definition. Each fault case changes one member
    // through a designated initializer.
    std::string rootClass = "TTestForm";
    std::string drawClass = "TDXDraw";
    std::string timerProperty = "Interval";
    std::string onCreate = "Created";
    std::string reference = "draw";
    bool extraChildProperty = false;
    bool withTimer = true;
    // One more property of the form, of the display, or of an item of the
    // image list (which then has one item).
    void (*formProperty)(Stream&) = nullptr;
    void (*drawProperty)(Stream&) = nullptr;
    void (*itemProperty)(Stream&) = nullptr;
};

// Writes the root with its properties, then three children in its child list: the display, the
// timer (unless left out) and the image list. The image list names the display in its DXDraw
// property.
std::vector<uint8_t> Definition(const Spoil& s = {}) {
    Stream st;
    st.Object(s.rootClass, "frm")
        .String("Caption", "Korvane")
        .Int("ClientWidth", 320)
        .Ident("OnCreate", s.onCreate);
    if (s.formProperty) s.formProperty(st);
    st.End();
    // Written after the root's property list is closed, so the display is the root's first child
    // rather than one of its properties.
    st.Object(s.drawClass, "draw").Int("SurfaceWidth", 320).Int("SurfaceHeight", 240);
    // TDXDraw is expected to have no property of this name, so reading must fail and name
    // Flickers.
    if (s.extraChildProperty) st.Bool("Flickers", true);
    if (s.drawProperty) s.drawProperty(st);
    st.End().End();
    // Without this object, TTestForm's published field timer has no component to receive. The "a
    // field without its component" case expects an error naming timer.
    if (s.withTimer)
        st.Object("TDXTimer", "timer")
            .Int(s.timerProperty, 16)
            .Bool("Enabled", false)
            .Ident("OnTimer", "Ticked")
            .End()
            .End();
    // The reference is written as a component name. The good-stream test checks that it ends up
    // pointing at the display read earlier.
    st.Object("TDXImageList", "list").Ident("DXDraw", s.reference);
    if (s.itemProperty) {
        // The collection tag and the list tag open a single item. itemProperty writes that item's
        // properties, the first End closes the item and the second closes the collection.
        st.Str("Items").Byte(vaCollection).Byte(vaList);
        s.itemProperty(st);
        st.End().End();
    }
    // These close the image list's properties and its children, and the next End closes the root's
    // list of children.
    st.End().End();
    st.End();
    return st.bytes_;
}

// A good definition followed by a chain of `depth` components, each owned
// in the stream by the one before: every object is properly closed, so the
// nesting alone decides.
std::vector<uint8_t> NestedObjects(int depth) {
    // Each nested timer closes only its property list before the next one starts, so it becomes a
    // child of the one before. The loop that follows then closes all those child lists. For depth
    // 2 the tail is: T1 header, End, T2 header, End, End (T2's children), End (T1's children), End
    // (the root's children).
    Stream st;
    st.Object("TTestForm", "frm").End();
    st.Object("TDXDraw", "draw").End().End();
    st.Object("TDXTimer", "timer").End().End();
    // The nested components are all given the empty name, and the count test still expects every
    // one of them to be owned by the root.
    for (int i = 0; i < depth; ++i) st.Object("TDXTimer", "").End();
    for (int i = 0; i < depth; ++i) st.End();
    st.End();
    return st.bytes_;
}

// A root property whose value is a collection item holding a collection
// item, `depth` levels down, every level closed.
std::vector<uint8_t> NestedCollections(int depth) {
    // Every level but the last names a property "x" whose value is the next collection. The last
    // level writes the empty name instead. For depth 2: Items, collection, list, "x", collection,
    // list, "", then End, then End End for the outer item and its collection, then the final pair.
    Stream st;
    st.Object("TTestForm", "frm").Str("Items");
    // The innermost item has no properties.
    for (int i = 0; i < depth; ++i)
        st.Byte(vaCollection).Byte(vaList).Str(i + 1 < depth ? "x" : "");
    st.End();                                            // the innermost collection
    for (int i = 0; i + 1 < depth; ++i) st.End().End();  // an item, its collection
    // These close the root's property list and then its empty list of children.
    st.End().End();
    return st.bytes_;
}

// Each Read replaces the fixture's form with a fresh one, destroying the one before. A thrown
// error with an empty message maps to a placeholder, so it can never pass for the "" that means
// success.
class Reader : public test::IntroRun {
  protected:
    // Reads a stream into a fresh form; returns the error's message, or ""
    // when it was read.
    std::string Read(const std::vector<uint8_t>& data) {
        form = std::make_unique<TTestForm>(nullptr);
        try {
            TReader(data).ReadRootComponent(form.get());
        } catch (const EReadError& e) {
            return e.Message.empty() ? "(empty message)" : e.Message;
        }
        return "";
    }
    void TearDown() override {
        // The form is destroyed before the base fixture's own teardown runs.
        form.reset();
        IntroRun::TearDown();
    }
    std::unique_ptr<TTestForm> form;
};

TEST_F(Reader, AGoodStreamMakesTheComponentsSetsPropertiesAndBindsByName) {
    ASSERT_EQ(Read(Definition()), "");
    EXPECT_EQ(form->Name, "frm");
    EXPECT_EQ(form->Caption, "Korvane");
    // Three components: the display, the timer and the image list. The root owns them all, as the
    // Owner check on the display confirms.
    EXPECT_EQ(form->ComponentCount(), 3);
    ASSERT_NE(form->draw, nullptr);
    ASSERT_NE(form->timer, nullptr);
    EXPECT_EQ(form->draw->Owner(), form.get());
    EXPECT_EQ(form->draw->SurfaceHeight, 240);
    EXPECT_EQ(form->timer->Interval, 16u);
    EXPECT_FALSE(form->timer->Enabled());
    auto* list = dynamic_cast<TDXImageList*>(form->FindComponent("list"));
    ASSERT_NE(list, nullptr);
    // The list was read with only the name "draw", so equality here shows the name was resolved to
    // the component.
    EXPECT_EQ(list->DXDraw(), form->draw) << "the reference is fixed up";
    ASSERT_TRUE(form->OnCreate);
    form->OnCreate(form.get());
    EXPECT_EQ(form->created, 1);
    // Calling the bound handler directly with the timer as sender shows that OnTimer reaches
    // Ticked on this form.
    form->timer->OnTimer(form->timer, 1);
    EXPECT_EQ(form->ticked, 1);
}

// An identifier reads as the value it names, whatever its place in the
// list of names; a set, as the union of its members' values.
struct NamedValue {
    const char* what;
    Spoil definition;
    int64_t (*got)(const TTestForm& form);
    int64_t want;
};

TEST_F(Reader, AnIdentifierReadsAsTheValueItNames) {
    // "the last border style" checks that the final name in the list of values is found too. The
    // transparent-colour row writes the property twice, and the named value read second must be
    // what remains.
    const NamedValue table[] = {
        {"a border style",
         {.formProperty = [](Stream& st) { st.Ident("BorderStyle", "bsDialog"); }},
         [](const TTestForm& f) -> int64_t { return f.BorderStyle(); },
         bsDialog},
        {"the last border style",
         {.formProperty = [](Stream& st) { st.Ident("BorderStyle", "bsSizeToolWin"); }},
         [](const TTestForm& f) -> int64_t { return f.BorderStyle(); },
         bsSizeToolWin},
        {"a position",
         {.formProperty = [](Stream& st) { st.Ident("Position", "poScreenCenter"); }},
         [](const TTestForm& f) -> int64_t { return f.Position; },
         poScreenCenter},
        {"border icons",
         {.formProperty =
              [](Stream& st) {
                  st.Set("BorderIcons", {"biHelp", "biSystemMenu"});
              }},
         [](const TTestForm& f) -> int64_t { return f.BorderIcons; },
         biHelp | biSystemMenu},
        {"no border icons",
         {.formProperty = [](Stream& st) { st.Set("BorderIcons", {}); }},
         [](const TTestForm& f) -> int64_t { return f.BorderIcons; },
         0},
        {"an alignment",
         {.drawProperty = [](Stream& st) { st.Ident("Align", "alClient"); }},
         [](const TTestForm& f) -> int64_t { return f.draw->Align; },
         alClient},
        {"the hidden cursor",
         {.drawProperty = [](Stream& st) { st.Ident("Cursor", "crNone"); }},
         [](const TTestForm& f) -> int64_t { return f.draw->Cursor(); },
         crNone},
        {"display options",
         {.drawProperty =
              [](Stream& st) {
                  st.Set("Options", {"doFullScreen", "doZBuffer"});
              }},
         [](const TTestForm& f) -> int64_t { return f.draw->Options(); },
         doFullScreen | doZBuffer},
        {"a transparent colour given as a number beside one given by name",
         {.itemProperty =
              [](Stream& st) {
                  st.Int("TransparentColor", 0x00FF00).Ident("TransparentColor", "clBlack");
              }},
         [](const TTestForm& f) -> int64_t {
             return dynamic_cast<TDXImageList*>(f.FindComponent("list"))->Items[0].TransparentColor;
         },
         clBlack},
    };
    for (const NamedValue& row : table) {
        // Tags any failure with the row's label, since the rows share one test.
        SCOPED_TRACE(row.what);
        ASSERT_EQ(Read(Definition(row.definition)), "");
        EXPECT_EQ(row.got(*form), row.want);
        // Each row's form is destroyed the way an owner destroys it before the next row reads into
        // a fresh one.
        form->BeforeDestruction();
        form.reset();
    }
}

TEST_F(Reader, ObjectsNestedUpToTheLimitAreRead) {
    // The root is the first level of 32.
    ASSERT_EQ(Read(NestedObjects(31)), "");
    // The 2 counts the display and the timer; the definition holds no image list.
    EXPECT_EQ(form->ComponentCount(), 2 + 31) << "the root owns every component of its definition";
}

// named is a substring the message must contain. When classNotFound is set, the error must arrive
// as EClassNotFound rather than as a plain read error.
struct FaultCase {
    const char* what;
    std::vector<uint8_t> (*make)();
    const char* named;  // the error must name this
    bool classNotFound = false;
};

// Lets gtest print a case by its label instead of dumping its fields.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class ReaderFault : public Reader, public ::testing::WithParamInterface<FaultCase> {};

// If reading throws nothing, message stays empty and the find fails, so a faulty stream that reads
// cleanly fails this test.
TEST_P(ReaderFault, IsAnErrorThatNamesIt) {
    const FaultCase& c = GetParam();
    const std::vector<uint8_t> data = c.make();
    bool classError = false;
    std::string message;
    form = std::make_unique<TTestForm>(nullptr);
    try {
        TReader(data).ReadRootComponent(form.get());
    } catch (const EClassNotFound& e) {
        classError = true;
        message = e.Message;
    } catch (const EReadError& e) {
        message = e.Message;
    }
    EXPECT_NE(message.find(c.named), std::string::npos) << "message: " << message;
    EXPECT_EQ(classError, c.classNotFound);
    // A form left half-read is destroyed as an owner destroys it.
    form->BeforeDestruction();
    form.reset();
}

// The limit is 32 levels with the root as the first. So 32 nested objects is one level too many,
// while 31 are read, as the nesting test shows. "reference to the wrong class" names the timer
// where the list's DXDraw expects a display.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderFault,
    ::testing::Values(
        FaultCase{"unknown class", [] { return Definition({.drawClass = "TDXDrawing"}); },
                  "TDXDrawing", true},
        FaultCase{"unknown property", [] { return Definition({.timerProperty = "Intervall"}); },
                  "Intervall"},
        FaultCase{"unknown property of a child",
                  [] { return Definition({.extraChildProperty = true}); }, "Flickers"},
        FaultCase{"unknown handler", [] { return Definition({.onCreate = "FormCreated"}); },
                  "FormCreated"},
        FaultCase{"bad reference", [] { return Definition({.reference = "dxDisplay"}); },
                  "dxDisplay"},
        FaultCase{"reference to the wrong class", [] { return Definition({.reference = "timer"}); },
                  "timer"},
        FaultCase{"root of another class", [] { return Definition({.rootClass = "TOtherForm"}); },
                  "TOtherForm"},
        FaultCase{"a field without its component", [] { return Definition({.withTimer = false}); },
                  "timer"},
        FaultCase{"unknown enumerated value",
                  [] {
                      return Definition({.formProperty = [](Stream& st) {
                          st.Ident("BorderStyle", "bsRounded");
                      }});
                  },
                  "Error reading frm.BorderStyle: Invalid property value 'bsRounded'"},
        FaultCase{"unknown member of a set",
                  [] {
                      return Definition({.drawProperty = [](Stream& st) {
                          st.Set("Options", {"doFullScreen", "doTripleBuffer"});
                      }});
                  },
                  "Error reading draw.Options: Invalid property value 'doTripleBuffer'"},
        FaultCase{"an identifier where a set belongs",
                  [] {
                      return Definition(
                          {.formProperty = [](Stream& st) { st.Ident("BorderIcons", "biHelp"); }});
                  },
                  "Error reading frm.BorderIcons: Invalid property value: set expected"},
        FaultCase{"unknown property of an image list item",
                  [] {
                      return Definition(
                          {.itemProperty = [](Stream& st) { st.Bool("Animated", true); }});
                  },
                  "Error reading list.Items: Property Items.Animated does not exist"},
        // Found by fuzzing: each level of a deep stream was read by recursion.
        FaultCase{"owned objects one level too deep", [] { return NestedObjects(32); },
                  "nested too deeply"},
        FaultCase{"owned objects ten thousand deep", [] { return NestedObjects(10000); },
                  "nested too deeply"},
        FaultCase{"collection items ten thousand deep", [] { return NestedCollections(10000); },
                  "nested too deeply"},
        // Within the limit the collection is read, and only then is the
        // form found to have no such property.
        FaultCase{"collection items up to the limit", [] { return NestedCollections(31); },
                  "Property Items does not exist"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        // Test names keep only letters and digits from the label, so "unknown class" becomes
        // "unknownclass". Labels must therefore stay distinct after that stripping.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(Reader, EveryTruncationOfAGoodStreamIsAReadError) {
    const std::vector<uint8_t> whole = Definition();
    // Tries every proper prefix, from the empty stream up to one that lacks only the final End
    // byte. Each must be refused.
    for (size_t n = 0; n < whole.size(); ++n) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        EXPECT_NE(Read(cut), "") << "a stream cut to " << n << " of " << whole.size()
                                 << " bytes was accepted";
    }
}

TEST_F(Reader, ASignatureOtherThanTPF0OrAnUnknownValueTagIsRefused) {
    std::vector<uint8_t> data = Definition();
    // Changes the fourth signature byte, and the message must mention the expected signature.
    data[3] = '1';
    EXPECT_NE(Read(data).find("TPF0"), std::string::npos);
    Stream st;
    // Byte 0x42 stands where Caption's value tag belongs. The test name takes it to be a tag the
    // reader does not know.
    st.Object("TTestForm", "frm").Str("Caption").Byte(0x42).End().End();
    EXPECT_NE(Read(st.bytes_), "");
}

TEST_F(Reader, TheProgramsDefinitionIsAStreamWithTheSignature) {
    // The program's own definition of its main form, looked up as a resource under this name.
    const auto data = FindResourceData("TFRMMAIN");
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(std::string(data.begin(), data.begin() + 4), "TPF0");
}

// ------------------------------------------- the program, damaged definition

// The program's own definition with one name in it replaced: a short string
// (length, characters) that occurs exactly once.
std::vector<uint8_t> ProgramDefinitionWith(const std::string& from, const std::string& to) {
    // The search looks for the length byte together with the characters, so a name does not match
    // inside a longer one. "dxTimer" is 7 followed by seven characters, but inside "dxTimerTimer"
    // those characters follow the byte 12.
    const auto program = FindResourceData("TFRMMAIN");
    std::vector<uint8_t> data(program.begin(), program.end());
    auto shortString = [](const std::string& s) {
        std::vector<uint8_t> b{uint8_t(s.size())};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    const auto needle = shortString(from);
    const auto at = std::search(data.begin(), data.end(), needle.begin(), needle.end());
    if (at == data.end() ||
        std::search(at + 1, data.end(), needle.begin(), needle.end()) != data.end()) {
        ADD_FAILURE() << "'" << from
                      << "' is not a name that occurs once in the program's definition";
        // On failure the definition comes back unchanged, so the run goes on with the good
        // definition and the recorded failure explains why.
        return data;
    }
    const auto replacement = shortString(to);
    const auto offset = at - data.begin();
    // The replacement may differ in length, so erase and insert shift the rest of the data instead
    // of overwriting in place.
    data.erase(data.begin() + offset, data.begin() + offset + long(needle.size()));
    data.insert(data.begin() + offset, replacement.begin(), replacement.end());
    return data;
}

struct Damage {
    const char* what;
    const char* from;
    const char* to;
    const char* box;  // the error box's text
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

// SetUp registers a damaged copy under the program's resource name, and TearDown registers the
// original again. original_ is a span over the resource data found before the swap.
class DamagedProgram : public test::IntroRun, public ::testing::WithParamInterface<Damage> {
  protected:
    void SetUp() override {
        IntroRun::SetUp();
        original_ = FindResourceData("TFRMMAIN");
        // Kept for the rest of the process: the resource table refers to it.
        static std::list<std::vector<uint8_t>> kept;
        const std::vector<uint8_t>& damaged =
            kept.emplace_back(ProgramDefinitionWith(GetParam().from, GetParam().to));
        const TResource resources[] = {{"TFRMMAIN", damaged}};
        RegisterResources(resources);
    }
    void TearDown() override {
        const TResource resources[] = {{"TFRMMAIN", original_}};
        RegisterResources(resources);
        IntroRun::TearDown();
    }
    std::span<const uint8_t> original_;
};

TEST_P(DamagedProgram, ShowsTheErrorThenEndsWithoutTheFormOrACrash) {
    // The message loop should never run; if it did, the first empty queue
    // ends it.
    h->onEmptyQueue = [](backend::Headless& b) { b.Post({present::EventKind::Quit}); };
    EXPECT_EQ(KorvaneMain(), 0);
    // frmMain must be null afterwards, so no reference to the destroyed form remains.
    EXPECT_EQ(frmMain, nullptr) << "the reference outlived the form";
    ASSERT_EQ(h->boxes.size(), 1u);
    EXPECT_EQ(h->boxes[0].caption, "Korvane");
    EXPECT_EQ(h->boxes[0].text, GetParam().box);
    // No window shown, no display opened and no frame counted, so the program stopped before any
    // of that.
    EXPECT_EQ(h->shows, 0) << "no window is shown";
    EXPECT_EQ(h->opens, 0) << "the display is never taken";
    EXPECT_EQ(FrameCounter, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedProgram,
    ::testing::Values(
        // Read after the destruction handler is bound and before any
        // component exists.
        Damage{"root handler", "FormKeyDown", "FormKeyPressed",
               "Error reading frmMain.OnKeyDown: Method 'FormKeyPressed' not found in frmMain."},
        Damage{"component handler", "dxTimerTimer", "dxTimerTick",
               "Error reading dxTimer.OnTimer: Method 'dxTimerTick' not found in frmMain."},
        Damage{"unknown class", "TDXTimer", "TDXClock", "Class TDXClock not found."},
        Damage{"unknown property", "ActiveOnly", "ActiveAlways",
               "Error reading dxTimer.ActiveAlways: Property ActiveAlways does not exist."},
        // The handlers would meet a null where the timer should be.
        Damage{"component missing", "dxTimer", "dxClock",
               "Error reading frmMain: the definition has no component dxTimer."},
        Damage{"root of another class", "TfrmMain", "TfrmIntro",
               "Invalid stream format: the definition is of class TfrmIntro, not TfrmMain."}),
    [](const ::testing::TestParamInfo<Damage>& info) {
        // The same stripping of a label to letters and digits as in the fault table.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
