/*
 * Drives a whole editor through typing, commands, key presses and undo, then checks the text,
 * caret, version, undo depth, decorations and listener notices that result. An edit that is
 * refused must leave text and version as they were. Two small plugins act as probes: one vetoes
 * undo transactions, the other writes the callbacks it receives to a log that the tests compare in
 * order. That log is declared before the editor, because entries still arrive while the editor is
 * being destroyed. The decoration registry is also exercised alone, without an editor.
 */
#include "editor_fixture.h"

#include "editor/core/plugin_host.h"
#include "editor/core/plugins/default_plugins.h"
#include "model/document/queries.h"
#include "model/steps/steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::test;
using ::testing::ElementsAre;

namespace {

Command cmd(std::string type, json::Object params = {}) {
    return Command{std::move(type), std::move(params), "user"};
}

TEST(EditorHistory, EachKeystrokeIsOneUndoEntryAndUndoRestoresTheCaret) {
    Harness h(makeDoc({{"paragraph", "ab"}}), caret("b0", 2));
    // Two characters make two insertText requests, so the stack holds 2 entries and one undo takes
    // back just the "d", with the caret at 3.
    h.type("cd");
    EXPECT_EQ(texts(h.editor.doc()), std::vector<std::string>{"abcd"});
    EXPECT_EQ(h.editor.transactionEngine().undoDepth(), 2u);
    ASSERT_TRUE(h.editor.undo());
    EXPECT_EQ(texts(h.editor.doc()), std::vector<std::string>{"abc"});
    EXPECT_EQ(h.editor.selection(), caret("b0", 3));
    EXPECT_TRUE(h.editor.canRedo());
    ASSERT_TRUE(h.editor.redo());
    EXPECT_EQ(texts(h.editor.doc()), std::vector<std::string>{"abcd"});
    EXPECT_EQ(h.editor.selection(), caret("b0", 4));
    h.editor.undo();
    // A new edit after an undo drops the redo entry. The depth is 2 again: one entry left by the
    // undo plus the one for "x".
    h.type("x");
    EXPECT_FALSE(h.editor.canRedo());
    EXPECT_EQ(h.editor.transactionEngine().undoDepth(), 2u);
}

TEST(EditorHistory, VersionCountsEveryAppliedTransactionIncludingUndo) {
    Harness h(makeDoc({{"paragraph", ""}}, 7), caret("b0", 0));
    h.type("abc");
    h.editor.undo();
    // The document starts at version 7, three insertions bring it to 10, and the undo counts as
    // one more step forward to 11 instead of returning to 9.
    EXPECT_EQ(h.editor.doc().version, 11);
    // An unknown command yields false and creates no transaction, so neither the version nor the
    // undo depth of 2 (three entries less the undone one) moves.
    EXPECT_FALSE(h.editor.dispatch(cmd("noSuchCommand")));
    EXPECT_EQ(h.editor.doc().version, 11);
    EXPECT_EQ(h.editor.transactionEngine().undoDepth(), 2u);
}

TEST(EditorHistory, UndoRedoOnEmptyStacksGiveFalse) {
    Harness h(makeDoc({{"paragraph", "a"}}));
    EXPECT_FALSE(h.editor.undo());
    EXPECT_FALSE(h.editor.redo());
    EXPECT_FALSE(h.editor.dispatch(cmd("undo")));
}

// Refuses every undo transaction: the entry must stay where it was.
class RefuseHistory final : public Plugin {
public:
    RefuseHistory() : Plugin("refuse-history", "1", 1) {}
    // Undo transactions are told apart by their metadata source "history". Ordinary edits pass, so
    // the test can first put an entry on the stack.
    BeforeApply onBeforeApply(const Transaction& t, const Document&) override {
        return t.metadata.source == "history" ? BeforeApply::refuse() : BeforeApply::pass();
    }
};

TEST(EditorHistory, RefusedUndoLeavesTheEntryOnTheStack) {
    EditorConfig config;
    config.doc = makeDoc({{"paragraph", ""}});
    config.plugins = {std::make_shared<RefuseHistory>()};
    Editor editor(std::move(config));
    json::Object p;
    p.set(u"text", json::Value(u"x"));
    ASSERT_TRUE(editor.dispatch(cmd("insertText", p)));
    // The veto must not move the entry over to the redo stack: undo stays possible, redo stays
    // impossible, and the "x" is still in the text.
    EXPECT_FALSE(editor.undo());
    EXPECT_TRUE(editor.canUndo());
    EXPECT_FALSE(editor.canRedo());
    EXPECT_EQ(texts(editor.doc()), std::vector<std::string>{"x"});
}

TEST(EditorValidation, InvalidDocumentRefusesEveryEditAndAFixingEditIsAccepted) {
    Document doc = makeDoc({{"paragraph", "a"}, {"heading", "t"}});  // heading without level
    Harness h(std::move(doc), caret("b0", 1));
    h.type("b");
    // The insertion in b0 is fine in itself, but the resulting document would still hold the bad
    // heading in b1, so it is refused and the version stays 1.
    EXPECT_EQ(texts(h.editor.doc()), (std::vector<std::string>{"a", "t"}));
    EXPECT_EQ(h.editor.doc().version, 1);
    h.editor.updateSelection(caret("b1", 0));
    json::Object level;
    level.set(u"level", json::Value(2));
    // The verdict is on the document after the edit, so giving the heading its level is accepted
    // even though the document before it was invalid. From then on typing in b0 works again.
    EXPECT_TRUE(h.state.setBlockType("heading", level));
    h.editor.updateSelection(caret("b0", 1));
    h.type("b");
    EXPECT_EQ(texts(h.editor.doc()), (std::vector<std::string>{"ab", "t"}));
}

// Logs each callback as "kind:name". It keeps a reference to the caller's vector, which must
// therefore outlive the editor that owns the plugin, since destroy writes to it too.
class Recorder final : public Plugin {
public:
    Recorder(std::string name, int priority, std::vector<std::string>& log,
             std::vector<std::string> deps = {})
        : Plugin(std::move(name), "1", priority, std::move(deps)), m_log(log) {}
    void onSchemaExtend(Schema&) override { m_log.push_back("schema:" + name()); }
    void initialize(const PluginContext& c) override {
        Plugin::initialize(c);
        m_log.push_back("init:" + name());
    }
    void onCommandsRegister(CommandRegistry&) override { m_log.push_back("commands:" + name()); }
    InputVerdict onInputEvent(EditorInputEvent& e, const DispatchFn&) override {
        // Input events other than keydown are left out of the log, so text-input requests do not
        // clutter the expected sequences. Continue lets the event travel on to later plugins.
        if (e.type == "keydown") m_log.push_back("input:" + name() + ":" + e.key);
        return InputVerdict::Continue;
    }
    void destroy() override {
        m_log.push_back("destroy:" + name());
        Plugin::destroy();
    }

private:
    std::vector<std::string>& m_log;
};

TEST(PluginHost, RegistrationErrors) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::string>>> plugins;
        // A null message marks a case that must register without an error.
        const char* message;
    };
    // Dependencies are checked at the moment a plugin is registered, in list order. "b" needing
    // "a" fails when "a" comes second, although both are in the list.
    const std::vector<Case> cases = {
        {"duplicate", {{"a", {}}, {"a", {}}}, "Plugin \"a\" is already registered"},
        {"dependency later",
         {{"b", {"a"}}, {"a", {}}},
         "Plugin \"b\" depends on \"a\" which is not registered"},
        {"dependency first", {{"a", {}}, {"b", {"a"}}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        EditorConfig config;
        for (const auto& [name, deps] : c.plugins)
            config.plugins.push_back(std::make_shared<Recorder>(name, 5, log, deps));
        if (c.message) {
            try {
                // Registration happens inside the Editor constructor, so that is where the error
                // surfaces. Reaching the next line means nothing was thrown, and the test must
                // fail explicitly.
                Editor editor(std::move(config));
                ADD_FAILURE() << "no error";
            } catch (const PluginRegistrationError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        } else {
            EXPECT_NO_THROW(Editor editor(std::move(config)));
        }
    }
}

// The inner scope ends the editor's life while the log is still there to be read, which is how the
// destroy order becomes visible.
TEST(PluginHost, PriorityOrderInitialisationOrderAndReverseDestroy) {
    std::vector<std::string> log;
    {
        EditorConfig config;
        config.plugins = {std::make_shared<Recorder>("late", 50, log),
                          std::make_shared<Recorder>("early", 10, log),
                          std::make_shared<Recorder>("tie", 50, log)};
        Editor editor(std::move(config));
        // Lower numbers go first, and equal ones keep their list order, so "late" precedes "tie"
        // at 50. The schema is extended by all plugins before the first one is initialised; after
        // that each plugin is initialised and registers its commands before the next has its turn.
        EXPECT_THAT(log, ElementsAre("schema:early", "schema:late", "schema:tie", "init:early",
                                     "commands:early", "init:late", "commands:late", "init:tie",
                                     "commands:tie"));
        log.clear();
    }
    EXPECT_THAT(log, ElementsAre("destroy:tie", "destroy:late", "destroy:early"));
}

TEST(PluginHost, DefaultSetRunsInPriorityOrder) {
    Harness h(makeDoc({{"paragraph", ""}}));
    std::vector<std::string> names;
    for (const auto& p : h.editor.pluginHost().plugins()) names.push_back(p->name());
    EXPECT_THAT(names, ElementsAre("undo-redo", "note-link", "highlight", "todo-list", "callout",
                                   "tabs", "word-count", "export"));
    EXPECT_TRUE(h.editor.schema().hasBlock("tab-panel"));
}

TEST(PluginHost, CmdZIsConsumedByUndoRedoBeforeOtherPlugins) {
    std::vector<std::string> log;
    EditorConfig config;
    config.doc = makeDoc({{"paragraph", ""}});
    config.plugins = createDefaultPlugins();
    config.plugins.push_back(std::make_shared<Recorder>("spy", 11, log));
    // One object serves as both clock and scheduler. The editor gets bare pointers to it, so it is
    // declared first and destroyed last.
    ManualScheduler time{0};
    config.clock = &time;
    config.scheduler = &time;
    Editor editor(std::move(config));
    EditorState state(editor);
    NoteLinkTrigger trigger;
    EditorContent content(editor, state, trigger);
    // Drops the entries from construction, so that the log holds key events alone.
    log.clear();
    content.beforeInput("insertText", u"a");
    EXPECT_TRUE(content.keyDown(KeyPress{"z", "KeyZ", true}));
    EXPECT_EQ(texts(editor.doc()), std::vector<std::string>{""});
    // The undo key was consumed ahead of the spy at priority 11, so the spy saw nothing. The same
    // holds for the redo key below, which brings the "a" back.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(content.keyDown(KeyPress{"Z", "KeyZ", false, true, true}));
    EXPECT_EQ(texts(editor.doc()), std::vector<std::string>{"a"});
    // No plugin claims a plain "x", so keyDown gives false and the event gets as far as the spy.
    EXPECT_FALSE(content.keyDown(KeyPress{"x", "KeyX"}));
    EXPECT_THAT(log, ElementsAre("input:spy:x"));
}

TEST(EditorListeners, DocumentThenSelectionAndRemovalStopsNotices) {
    Harness h(makeDoc({{"paragraph", ""}}));
    std::vector<std::string> log;
    // Registering returns a function that removes the listener; calling it later must silence
    // document notices while selection notices go on.
    auto removeDoc =
        h.editor.onDocChanged([&](const Document& o, const Document& n, const Transaction&) {
            log.push_back("doc " + std::to_string(static_cast<int>(o.version)) + "->" +
                          std::to_string(static_cast<int>(n.version)));
        });
    h.editor.onSelectionChanged([&](const Selection&, const Selection& n) {
        log.push_back("sel " + std::to_string(static_cast<int>(n.anchor.offset)));
    });
    h.type("a");
    // Setting the selection to its current value still sends a notice, which is the second "sel 1"
    // in the expected log.
    h.editor.updateSelection(h.editor.selection());
    removeDoc();
    h.type("b");
    EXPECT_THAT(log, ElementsAre("doc 1->2", "sel 1", "sel 1", "sel 2"));
}

TEST(EditorDecorations, DefaultPluginsDescribeTodoCalloutTabsHighlightsAndLinks) {
    Document doc = makeDoc({{"todo-item", "milk"}, {"callout", "c"}, {"paragraph", "linked"}});
    Block callout = doc.blocks[1];
    // Without a variant attribute the callout's decoration must fall back to "info".
    callout.attrs = json::Object{};
    doc.blocks = doc.blocks.set(1, callout);
    Block para = doc.blocks[2];
    json::Object linkAttrs;
    linkAttrs.set(u"noteId", json::Value(u"n1"));
    linkAttrs.set(u"noteTitle", json::Value(u"Other"));
    // The link begins after the three characters of "lin", which gives the decoration id
    // "note-link-b2-3".
    para.content = {TextSegment{u"lin", {}},
                    TextSegment{u"ked", {Mark{"noteLink", json::Value(linkAttrs)}}}};
    // No colour is stored, so the decoration must show the default "yellow". This highlight lies
    // within one block, while h2 spans b0 to b2 and is kept on the document.
    para.annotations.push_back(
        Annotation{"h1", "highlight", {}, DocumentRange{{"b2", 0}, {"b2", 2}}});
    doc.blocks = doc.blocks.set(2, para);
    doc.crossBlockAnnotations.push_back(
        Annotation{"h2", "highlight", {}, DocumentRange{{"b0", 1}, {"b2", 1}}});
    Harness h(std::move(doc));
    std::vector<std::string> ids;
    for (const auto& d : h.editor.getDecorations()) ids.push_back(d.id);
    // Sorting keeps the expectation independent of the order in which plugins deliver decorations.
    std::sort(ids.begin(), ids.end());
    EXPECT_THAT(ids, ElementsAre("callout-deco-b1", "highlight-deco-h1", "highlight-deco-h2",
                                 "note-link-b2-3", "todo-deco-b0"));
    const Decoration* todo = h.editor.decorationRegistry().get("todo-deco-b0");
    ASSERT_TRUE(todo);
    EXPECT_EQ(*todo->attributes.find(u"checked"), json::Value(false));
    EXPECT_EQ(*h.editor.decorationRegistry().get("callout-deco-b1")->attributes.find(u"variant"),
              json::Value(u"info"));
    EXPECT_EQ(*h.editor.decorationRegistry().get("highlight-deco-h1")->attributes.find(u"color"),
              json::Value(u"yellow"));
    // Checking the todo item updates its decoration.
    h.editor.dispatch(Command{"toggleTodoChecked",
                              [] {
                                  json::Object p;
                                  p.set(u"blockId", json::Value(u"b0"));
                                  return p;
                              }(),
                              "user"});
    EXPECT_EQ(*h.editor.decorationRegistry().get("todo-deco-b0")->attributes.find(u"checked"),
              json::Value(true));
    // The texts have 4, 1 and 6 characters, together 11, in 3 blocks with 2 highlights and 1 note
    // link.
    EXPECT_EQ(h.state.stats(), (EditorStats{4, 11, 11, 3, 2, 1}));
}

TEST(DecorationRegistry, NotifiesOnlyRealChanges) {
    DecorationRegistry registry;
    std::vector<std::string> log;
    registry.onChanged([&](const DecorationChange& c) {
        // Each entry reads added/removed/updated, so "0/0/1" is a single update.
        log.push_back(std::to_string(c.added.size()) + "/" + std::to_string(c.removed.size()) +
                      "/" + std::to_string(c.updated.size()));
    });
    // An empty id asks the registry to make one, which comes back as a string of 36 characters.
    const auto id = registry.add(Decoration{"", "t", {}, {}, "s"});
    EXPECT_EQ(id.size(), 36u);
    registry.add(Decoration{"x", "u", {{"b1", 0}, {"b1", 1}}, {}, "s2"});
    // Removing or updating an unknown id gives false and sends no notice.
    EXPECT_FALSE(registry.remove("nope"));
    EXPECT_FALSE(registry.update("nope", {}));
    EXPECT_TRUE(registry.update("x", {{"b1", 0}, {"b2", 0}}));
    // One of the two decorations matches, even though the query ends in block "zz", which neither
    // of them names.
    EXPECT_EQ(registry.findByRange({{"b1", 5}, {"zz", 0}}).size(), 1u);
    // No decoration has the source "none", so this sends nothing. Clearing "s" and the first
    // clearAll remove one decoration each; the second clearAll finds the registry empty and stays
    // silent.
    registry.clearBySource("none");
    registry.clearBySource("s");
    registry.clearAll();
    registry.clearAll();
    EXPECT_THAT(log, ElementsAre("1/0/0", "1/0/0", "0/0/1", "0/1/0", "0/1/0"));
    EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
