#pragma once
// What every request of one XtreamClient shares; kept alive by the requests themselves.

#include "core/async.h"
#include "data/http_client.h"
#include "data/xtream/xtream_client.h"

#include <deque>
#include <memory>
#include <vector>

namespace tavrin {

struct XtreamClient::State {
    Profile profile;
    ClockRef clock; // requests may end after a test's clock is gone
    std::unique_ptr<HttpClient> http;
    int limit = 2;
    int running = 0;
    std::deque<OneShot> waiting;
    std::vector<OneShot> pausing; // requests between two attempts; close ends their pauses
    bool closed = false;
};

// A turn of the gate, given back however the request ends.
struct XtreamClient::Turn {
    std::shared_ptr<State> s;
    explicit Turn(std::shared_ptr<State> state) : s(std::move(state)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { XtreamClient::_release(*s); }
};

} // namespace tavrin
