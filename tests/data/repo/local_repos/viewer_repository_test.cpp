/*
 * Drives ViewerRepository over a LocalStore in a temporary folder and checks both sides of it: the
 * list, active viewer and changed signal in memory, and the viewers document on disk. The fixture
 * opens the store on a hand-driven clock; most tests then take a repository that has finished
 * load(), call it and await the result, and compare. A restart is imitated by loading a second
 * repository over the same store. Damaged input is written straight into the document's file
 * before a repository loads it.
 */
#include "async_test.h"
#include "data/repo/viewer_repository.h"
#include "manual_clock.h"
#include "temp_dir.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include "qt_printers.h"


using namespace tavrin;
using namespace tavrin::test;

namespace {

class ViewerRepositoryTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // ASSERT leaves SetUp before value() is taken from a failed result.
        auto opened = await(LocalStore::open(clock, path(QStringLiteral("support"))));
        ASSERT_TRUE(opened.isOk());
        store = opened.value();
    }
    std::unique_ptr<ViewerRepository> loaded()
    {
        // Each call builds a new repository over the shared store, so a second call in a test sees
        // what the first one's calls put on disk, not its memory. load() ends here, so its changed
        // signal is not counted by a spy attached afterwards.
        auto repo = std::make_unique<ViewerRepository>(store);
        await(repo->load());
        return repo;
    }
    QString file() const { return path(QStringLiteral("support/data/viewers.json")); }
    // Writes uncompressed text, which the store reads as well as gzip.
    void writePlain(const QByteArray& text) { writeFile(QStringLiteral("support/data/viewers.json"), text); }
    // Comparing serialized text also pins the order of the keys. A document that is missing or
    // unreadable comes out as "null".
    std::string stored() { return boost::json::serialize(await(store->read(QStringLiteral("viewers"))).value_or(nullptr)); }

    ManualClock clock;
    std::shared_ptr<LocalStore> store;
};

QStringList namesOf(const QList<Viewer>& viewers)
{
    QStringList out;
    for (const auto& v : viewers)
        out << v.name;
    return out;
}

} // namespace

TEST_F(ViewerRepositoryTest, FirstStartHasTheDefaultViewerAloneAndActive)
{
    ViewerRepository repo(store);
    // Attached before load(), so the one signal counted below is the one load() sends.
    QSignalSpy changed(&repo, &ViewerRepository::changed);
    EXPECT_FALSE(repo.loaded());
    await(repo.load());
    EXPECT_TRUE(repo.loaded());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(repo.viewers().size(), 1);
    EXPECT_TRUE(repo.active().isDefault());
    // The default viewer is recognised by its empty identity; it starts without a name, with
    // colour 0 and unrestricted.
    EXPECT_EQ(repo.active(), (Viewer{QString(), QString(), 0, false}));
    EXPECT_FALSE(QFileInfo::exists(file())) << "loading writes nothing";
}

TEST_F(ViewerRepositoryTest, AddsUpToEightWithColoursByCountAndUniqueIdentities)
{
    auto repo = loaded();
    QSignalSpy changed(repo.get(), &ViewerRepository::changed);
    // The clock stands still: identities made from the same microsecond must still differ.
    for (int i = 1; i < ViewerRepository::maxViewers; ++i) {
        // The default viewer already takes one of the eight places, so seven additions fit. The
        // colour is the number of viewers before the addition: with i viewers in the list, the new
        // one gets colour i.
        const auto added = await(repo->add(QStringLiteral("V%1").arg(i), i == 3));
        ASSERT_TRUE(added.has_value());
        EXPECT_EQ(added->colour, i);
        EXPECT_EQ(added->restricted, i == 3);
    }
    EXPECT_EQ(changed.count(), 7);
    QSet<QString> ids;
    for (const auto& v : repo->viewers())
        ids.insert(v.id);
    EXPECT_EQ(ids.size(), 8);
    // The first added viewer gets the clock's time unchanged; the six after it need something
    // different, because the clock has not moved.
    EXPECT_EQ(repo->viewers()[1].id, QString::number(1'700'000'000'000'000LL, 36)) << "now in microseconds, base 36";

    const std::string before = stored();
    EXPECT_FALSE(await(repo->add(QStringLiteral("ninth"), false)).has_value());
    EXPECT_EQ(changed.count(), 7);
    EXPECT_EQ(stored(), before) << "a refused addition writes nothing";

    // Removing one and adding another can repeat a colour.
    await(repo->remove(repo->viewers()[2].id));
    clock.advance(5);
    const auto again = await(repo->add(QStringLiteral("again"), false));
    ASSERT_TRUE(again.has_value());
    // Eight viewers held colours 0 to 7. Taking out the one at index 2 leaves seven, so the next
    // addition gets colour 7, which the viewer now at index 6 already has.
    EXPECT_EQ(again->colour, 7);
    EXPECT_EQ(repo->viewers().last().colour, repo->viewers()[6].colour);
}

TEST_F(ViewerRepositoryTest, RestartReadsEverythingBackInTheDocumentsOrder)
{
    QString kid, guest;
    {
        // The block ends this repository's life before the next one loads, so everything checked
        // afterwards has come through the document.
        auto repo = loaded();
        kid = await(repo->add(QStringLiteral("Kid"), true))->id;
        clock.advance(1);
        guest = await(repo->add(QStringLiteral("Guest"), false))->id;
        // The default viewer may be named and restricted like any other.
        await(repo->update(repo->viewers()[0].copyWith(QStringLiteral("Parent"), true)));
        await(repo->setActive(kid));
    }
    // The exact text, with the default viewer stored as an ordinary entry whose id is empty.
    const std::string expected = R"({"active":")" + kid.toStdString() + R"(","viewers":[)"
        + R"({"id":"","name":"Parent","colour":0,"restricted":true},)"
        + R"({"id":")" + kid.toStdString() + R"(","name":"Kid","colour":1,"restricted":true},)"
        + R"({"id":")" + guest.toStdString() + R"(","name":"Guest","colour":2,"restricted":false}]})";
    EXPECT_EQ(stored(), expected);

    auto repo = loaded();
    // The document already holds an entry with the empty identity, so loading uses that one
    // instead of putting a fresh default viewer in front.
    EXPECT_EQ(namesOf(repo->viewers()), (QStringList{"Parent", "Kid", "Guest"})) << "the default viewer is not duplicated";
    EXPECT_EQ(repo->active().id, kid);
    EXPECT_TRUE(repo->viewers()[0].restricted);
}

TEST_F(ViewerRepositoryTest, RemovalAndActivationRules)
{
    auto repo = loaded();
    const QString a = await(repo->add(QStringLiteral("A"), false))->id;
    clock.advance(1);
    const QString b = await(repo->add(QStringLiteral("B"), false))->id;
    await(repo->setActive(a));
    QSignalSpy changed(repo.get(), &ViewerRepository::changed);

    // Three calls without effect: activating the viewer that is already active, activating an
    // unknown identity, and removing the default viewer, whose identity is the empty string.
    await(repo->setActive(a));
    await(repo->setActive(QStringLiteral("nobody")));
    await(repo->remove(QString()));
    EXPECT_EQ(changed.count(), 0) << "no-ops announce nothing";
    EXPECT_EQ(repo->viewers().size(), 3);

    await(repo->remove(a));
    EXPECT_TRUE(repo->active().isDefault()) << "removing the active viewer activates the default one";
    await(repo->setActive(a));
    EXPECT_TRUE(repo->active().isDefault()) << "a removed identity cannot be activated";

    // update keeps the place; an unknown identity changes nothing in the list.
    await(repo->update(Viewer{b, QStringLiteral("Bee"), 2, true}));
    await(repo->update(Viewer{QStringLiteral("ghost"), QStringLiteral("Ghost"), 3, false}));
    EXPECT_EQ(namesOf(repo->viewers()), (QStringList{"", "Bee"}));
    // The total since the spy was attached: it covers the removal, the refused activation and both
    // updates.
    EXPECT_EQ(changed.count(), 3);

    // A second repository shows that the removal, the new name and the fallback to the default
    // viewer were written, not just held in memory.
    auto back = loaded();
    EXPECT_EQ(namesOf(back->viewers()), (QStringList{"", "Bee"}));
    EXPECT_TRUE(back->active().isDefault());
}

TEST_F(ViewerRepositoryTest, DamagedOrForeignDocumentsLoadTolerantly)
{
    // names is the whole expected list, where the default viewer shows as "" unless the document
    // names it. An empty active means the default viewer is active.
    struct Case {
        const char* name;
        QByteArray document;
        QStringList names;
        QString active;
    } cases[] = {
        {"not JSON", "{{{", {""}, ""},
        {"a list", "[1,2]", {""}, ""},
        {"active names no viewer", R"({"active":"gone","viewers":[{"id":"a","name":"A"}]})", {"", "A"}, ""},
        {"active trimmed", R"({"active":" a ","viewers":[{"id":"a","name":"A"}]})", {"", "A"}, "a"},
        {"bad entries skipped", R"({"viewers":[{"id":"a","name":""},{"id":"b"},{"name":"n"},7,{"id":"c","name":"C","colour":"x"}]})", {"", "C"}, ""},
        {"stored default keeps its place", R"({"viewers":[{"id":"a","name":"A"},{"id":"","name":"Home","restricted":true}]})", {"A", "Home"}, ""},
    };
    // Of the five entries under "bad entries skipped" only c survives: a has an empty name, b has
    // none, the third has no id and 7 is no object. The text given as c's colour does not cost c
    // its place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePlain(c.document);
        auto repo = loaded();
        EXPECT_EQ(namesOf(repo->viewers()), c.names);
        EXPECT_EQ(repo->active().id, c.active);
        EXPECT_TRUE(repo->loaded());
    }
}

// Whatever the document holds, the loaded list keeps the repository's rules.
TEST_F(ViewerRepositoryTest, LoadingADamagedDocumentKeepsTheRules)
{
    // Builds eleven entries, v1 to v10 and then the default viewer. Each entry in the loop ends
    // with a comma, so the last one has to follow it to keep the JSON valid.
    QByteArray many = R"({"active":"v9","viewers":[)";
    for (int i = 1; i <= 10; ++i)
        many += QByteArray(R"({"id":"v)") + QByteArray::number(i) + R"(","name":"V)" + QByteArray::number(i) + R"("},)";
    many += R"({"id":"","name":"Home"}]})";
    struct Case {
        const char* name;
        QByteArray document;
        QStringList names;
        // Expected colours in list order. Numbers outside 0 to 7 wrap around by eight: 800 is 100
        // times 8 and gives 0, and -3 gives 5. A missing colour gives 0.
        QList<qint64> colours;
        QString active;
    } cases[] = {
        {"two default viewers", R"({"viewers":[{"id":"","name":"Home"},{"id":"a","name":"A"},{"id":"","name":"Again","restricted":true}]})",
         {"Home", "A"}, {0, 0}, ""},
        {"a repeated identity", R"({"active":"a","viewers":[{"id":"a","name":"A","colour":1},{"id":"a","name":"B","colour":2}]})",
         {"", "A"}, {0, 1}, "a"},
        {"colours outside the palette", R"({"viewers":[{"id":"a","name":"A","colour":800},{"id":"b","name":"B","colour":-3},{"id":"c","name":"C","colour":7}]})",
         {"", "A", "B", "C"}, {0, 0, 5, 7}, ""},
        {"more than eight, the default last", many, {"V1", "V2", "V3", "V4", "V5", "V6", "V7", "Home"}, {0, 0, 0, 0, 0, 0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePlain(c.document);
        auto repo = loaded();
        // In the overfull case the default viewer keeps a place although it comes last, so just
        // seven others stay. V8 to V10 are dropped, and with them the active v9, which leaves the
        // default viewer active.
        EXPECT_EQ(namesOf(repo->viewers()), c.names);
        QList<qint64> colours;
        for (const auto& v : repo->viewers())
            colours << v.colour;
        EXPECT_EQ(colours, c.colours);
        EXPECT_EQ(repo->active().id, c.active);
        // Full: nothing more can be added.
        if (repo->viewers().size() == ViewerRepository::maxViewers) {
            // Only the last case gets here; the others load two, two and four viewers.
            EXPECT_FALSE(await(repo->add(QStringLiteral("Ninth"), false)).has_value());
        }
    }
}

TEST_F(ViewerRepositoryTest, NotifiesBeforeTheDocumentIsWritten)
{
    auto repo = loaded();
    std::vector<bool> writtenWhenNotified;
    // The lambda runs inside the emission itself, so it records whether the file exists at that
    // very moment. Loading an absent document created no file, so an existing one could only come
    // from this addition.
    QObject::connect(repo.get(), &ViewerRepository::changed, [&] { writtenWhenNotified.push_back(QFileInfo::exists(file())); });
    await(repo->add(QStringLiteral("A"), false));
    ASSERT_EQ(writtenWhenNotified.size(), 1u);
    EXPECT_FALSE(writtenWhenNotified[0]);
    // Awaiting add() covers the write too, so the file is there once it returns.
    EXPECT_TRUE(QFileInfo::exists(file()));
}

TEST_F(ViewerRepositoryTest, ADisposedRepositoryAnnouncesNothing)
{
    auto repo = loaded();
    QSignalSpy changed(repo.get(), &ViewerRepository::changed);
    // The object stays alive after dispose(), so the addition below still runs to its end; it is
    // the signal that must stay away.
    repo->dispose();
    await(repo->add(QStringLiteral("A"), false));
    EXPECT_EQ(changed.count(), 0);
}
