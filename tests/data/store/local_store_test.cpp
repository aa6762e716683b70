#include "async_test.h"
#include "data/store/local_store.h"
#include "manual_clock.h"
#include "temp_dir.h"

using namespace tavrin;
using namespace tavrin::test;

class LocalStoreTest : public TempDirTest {
protected:
    std::shared_ptr<LocalStore> open()
    {
        auto r = await(LocalStore::open(clock, path("support")));
        EXPECT_TRUE(r.isOk());
        return r.isOk() ? r.value() : nullptr;
    }
    ManualClock clock;
};

TEST_F(LocalStoreTest, WritesAndReadsBackGzipDocument)
{
    auto store = open();
    boost::json::object doc{{"a", 1}, {"b", "x"}};
    ASSERT_TRUE(await(store->write("settings", doc)).isOk());
    const QByteArray bytes = readFile("support/data/settings.json");
    ASSERT_GT(bytes.size(), 2);
    EXPECT_EQ(quint8(bytes[0]), 0x1F);
    EXPECT_EQ(quint8(bytes[1]), 0x8B);
    auto back = await(store->read("settings"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, boost::json::value(doc));
}
