/*
 * Feeds malformed JSON to the model readers and requires that nothing throws. shapes() builds the
 * values, readEverything() pushes one value through the readers and, for several of them, on
 * through the writer and a second read. The test offers each shape first as the whole document and
 * then under each key of kKeys. No result is compared: an empty answer passes as well as a full
 * one, so a reader that turns everything away would pass too.
 */
#include "data/models/account_info.h"
#include "data/models/app_settings.h"
#include "data/models/catalog_models.h"
#include "data/models/media_snapshot.h"
#include "data/models/profile.h"
#include "data/models/programme.h"
#include "data/models/resume_point.h"
#include "data/models/viewer.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Every key any reader looks at, each filled in turn with every shape a panel or a damaged file
// might hold. Each reader must answer with a value or nothing.
const char* const kKeys[] = {
    "id", "name", "title", "kind", "baseUrl", "username", "password", "epgUrl", "format", "userAgent", "createdAt",
    "lastUsedAt", "user_info", "auth", "status", "exp_date", "is_trial", "active_cons", "max_connections", "message",
    "audio_language", "subtitle_size", "subtitle_shadow", "parental", "pin", "salt", "hash", "category_id",
    "category_name", "parent_id", "stream_id", "vod_id", "series_id", "num", "stream_icon", "cover", "epg_channel_id",
    "tv_archive", "tv_archive_duration", "added", "url", "rating", "rating_5based", "info", "movie_data", "episodes",
    "duration", "duration_secs", "backdrop_path", "cast", "genre", "releasedate", "season", "episode_num", "start",
    "end", "stop", "start_timestamp", "stop_timestamp", "start_ms", "end_ms", "description", "colour", "restricted",
    "position_ms", "duration_ms", "updated_at", "label", "last_modified", "1", "0",
};

std::vector<boost::json::value> shapes()
{
    // The two large positive integers differ in kind: 9223372036854775807 still fits a signed
    // 64-bit integer, while 18446744073709551615 fits only an unsigned one, which Boost.JSON
    // stores as a separate number type. The quoted numbers test readers that turn text into
    // numbers.
    std::vector<boost::json::value> out;
    for (const char* text : {
             "null", "true", "false", "0", "-1", "1", "9223372036854775807", "-9223372036854775808",
             "18446744073709551615", "1e308", "-1e308", "0.5", "\"\"", "\"   \"", "\"null\"", "\"NaN\"", "\"Infinity\"",
             "\"1e400\"", "\"0x7fffffffffffffff\"", "\"-0x8000000000000000\"", "\"::::\"", "\"99:99:99\"",
             "\"9999-12-31T23:59:59.999999\"", "\"0000-00-00 00:00:00\"", "\"http://\"", "\"http://[::1\"",
             "\"\\u0000\\ud800\"", "\"QUJD\"", "[]", "[null,[],{}]", "{}", "{\"a\":{\"b\":{\"c\":[1,2,{}]}}}",
             "{\"1\":[{\"id\":1}],\"x\":null}", "[{\"id\":\"1\",\"info\":[]}]",
         })
        out.push_back(*parseJson(text));
    // Built in code because Boost.JSON's parser stops at 32 nested levels by default. The keys
    // alternate so that a reader which steps into "info" or "user_info" finds another object
    // there; the last turn, i = 199, makes "info" the outermost.
    boost::json::value deep = boost::json::object();
    for (int i = 0; i < 200; ++i)
        deep = boost::json::object{{i % 2 ? "info" : "user_info", std::move(deep)}};
    out.push_back(deep);
    return out;
}

void readEverything(const boost::json::value& v)
{
    const Json json(v);
    (void)Profile::fromJson(json);
    (void)AccountInfo::fromJson(json).isActive();
    (void)AppSettings::fromJson(json).toJson();
    (void)ParentalControls::fromJson(json);
    (void)Category::fromJson(json, MediaKind::live);
    // Whatever a reader lets through must also survive its own writer and a second read, so odd
    // values that were accepted are followed one step further.
    if (auto c = Channel::fromJson(json)) (void)Channel::fromJson(c->toJson());
    if (auto m = Movie::fromJson(json)) (void)Movie::fromJson(m->toJson());
    (void)MovieDetail::fromJson(json);
    // Series has one reader for list items and another for its own written form, so the second
    // read goes through fromJson.
    if (auto s = Series::fromListJson(json)) (void)Series::fromJson(s->toJson());
    (void)SeriesDetail::fromJson(json, QStringLiteral("1")).episodeCount();
    if (auto e = Episode::fromJson(json, 1)) (void)e->label();
    if (auto p = Programme::fromJson(json, QStringLiteral("c"))) (void)Programme::fromCache(p->toJson());
    // Start and end come straight from the shape here, so this puts extreme times through the
    // progress arithmetic.
    if (auto p = Programme::fromCache(json)) (void)p->progress(LocalDateTime::fromEpochMs(0));
    (void)Viewer::fromJson(json);
    (void)MediaSnapshot::fromJson(json);
    if (auto r = ResumePoint::fromJson(json)) (void)r->toJson();
    if (auto p = Profile::fromJson(json)) {
        (void)p->redacted();
        (void)Profile::fromJson(p->toJson());
    }
}

TEST(HostileInput, EveryShapeUnderEveryKeyGivesAValueOrNothing)
{
    const auto all = shapes();
    for (const auto& shape : all) {
        EXPECT_NO_THROW(readEverything(shape));
        for (const char* key : kKeys) {
            boost::json::object o;
            o[key] = shape;
            // Keep the required keys so readers get past their first checks.
            for (const char* required : {"id", "name", "stream_id", "series_id", "baseUrl", "title", "start", "end",
                                         "channel_id", "start_ms", "end_ms", "position_ms", "duration_ms",
                                         "category_id", "category_name"}) {
                // The key under test keeps its hostile value. With key "id" and shape null, "id"
                // stays null while "name" and the others get usable values.
                if (o.contains(required))
                    continue;
                // The end must lie after the start or Programme gives nothing: 1'700'003'600 is
                // one hour later in seconds, or 3.6 seconds later when read as milliseconds.
                if (std::string_view(required) == "baseUrl") o[required] = "http://h.example";
                else if (std::string_view(required) == "start" || std::string_view(required) == "start_ms") o[required] = 1'700'000'000;
                else if (std::string_view(required) == "end" || std::string_view(required) == "end_ms") o[required] = 1'700'003'600;
                else o[required] = "1";
            }
            // Cut to 60 characters, or the 200-level shape would fill the failure message.
            SCOPED_TRACE(std::string(key) + " = " + serializeJson(shape).substr(0, 60));
            EXPECT_NO_THROW(readEverything(o));
            // The same record one level down, where the account and detail readers look.
            // "episodes" holds it twice, so they also meet a repeated id.
            EXPECT_NO_THROW(readEverything(boost::json::object{{"info", o}, {"movie_data", o}, {"user_info", o},
                                                                {"episodes", boost::json::array{o, o}}}));
        }
    }
}

} // namespace
} // namespace tavrin
