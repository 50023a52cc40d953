// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dsound/PulseSources.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

// A server that went away is looked for again at most this often.
constexpr std::chrono::milliseconds ConnectInterval{1000};

// The module's one connection, on libpulse's own thread. Its callbacks run
// there with the loop's lock held; what they learn goes under FLock, so
// that readers never wait on the loop (nor on a server that does not
// answer). It lives as long as the process: the module is never unloaded.
class TServer {
public:
  static TServer& Instance() {
    static TServer* server = new TServer;
    return *server;
  }

  TPulseListing List(std::chrono::milliseconds wait) {
    ConnectIfOff();
    const auto until = Clock::now() + wait;
    std::unique_lock lock(FLock);
    const bool connected = FState == Ready;
    FChanged.wait_until(lock, until, [this] { return FState != Connecting; });
    TPulseListing listing;
    if (FState != Ready) return listing;
    if (connected) {
      // Asked again: a source made or gone a moment ago is told by an event
      // that may not have come yet; the answer to a new question includes it.
      lock.unlock();
      Ask();
      lock.lock();
      FChanged.wait_until(lock, until, [this] { return FState != Ready || FPending == 0; });
      if (FState != Ready) return listing;
    }
    listing.Answered = true;
    listing.DefaultSource = FDefault;
    for (const auto& [index, source] : FSources) listing.Sources.push_back(source);
    return listing;
  }

  bool Gone(const std::string& name) {
    ConnectIfOff();
    std::lock_guard lock(FLock);
    return FState == Ready && std::none_of(FSources.begin(), FSources.end(),
                                           [&](const auto& s) { return s.second.Name == name; });
  }

private:
  enum TState { Off, Connecting, Ready };

  TServer() : FLoop(pa_threaded_mainloop_new()) {
    if (FLoop && pa_threaded_mainloop_start(FLoop) < 0) {
      pa_threaded_mainloop_free(FLoop);
      FLoop = nullptr;
    }
  }

  void ConnectIfOff() {
    {
      std::lock_guard lock(FLock);
      const auto now = Clock::now();
      if (!FLoop || FState != Off || (FTried && now - FLastTry < ConnectInterval)) return;
      FTried = true;
      FLastTry = now;
      FState = Connecting;
    }
    pa_threaded_mainloop_lock(FLoop);
    if (FContext) pa_context_unref(FContext);
    FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "Pelorin");
    bool started = false;
    if (FContext) {
      pa_context_set_state_callback(FContext, &TServer::StateChanged, this);
      pa_context_set_subscribe_callback(FContext, &TServer::Event, this);
      started = pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }
    pa_threaded_mainloop_unlock(FLoop);
    if (!started) SetState(Off);
  }

  void SetState(TState state) {
    std::lock_guard lock(FLock);
    FState = state;
    if (state == Off) FSources.clear();
    FChanged.notify_all();
  }

  // Loop thread, from here on.
  static void StateChanged(pa_context* context, void* data) {
    auto& self = *static_cast<TServer*>(data);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY: {
        {
          std::lock_guard lock(self.FLock);
          self.FSources.clear();
          self.FListed.clear();
          self.FPending = 2;  // the sources and the server's default
        }
        const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        Done(pa_context_subscribe(context, mask, nullptr, nullptr));
        Done(pa_context_get_source_info_list(context, &TServer::SourceListed, data));
        Done(pa_context_get_server_info(context, &TServer::ServerInfo, data));
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self.SetState(Off);
        break;
      default:
        break;
    }
  }

  // The sources and the server's default, answered as a first listing is.
  void Ask() {
    pa_threaded_mainloop_lock(FLoop);
    pa_operation* sources = FContext ? pa_context_get_source_info_list(FContext, &TServer::SourceListed, this) : nullptr;
    pa_operation* server = sources ? pa_context_get_server_info(FContext, &TServer::ServerInfo, this) : nullptr;
    {
      // No answer comes before the loop's lock is let go.
      std::lock_guard lock(FLock);
      FPending += (sources ? 1 : 0) + (server ? 1 : 0);
    }
    Done(sources);
    Done(server);
    pa_threaded_mainloop_unlock(FLoop);
  }

  static void Done(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
  }

  void Answered() {
    if (FPending > 0 && --FPending == 0) {
      FState = Ready;
      FChanged.notify_all();
    }
  }

  // Called from C: a source that cannot be kept is left out.
  static void Keep(const pa_source_info& info, std::map<uint32_t, TPulseSource>& Into) noexcept {
    try {
      Into[info.index] = {info.name ? info.name : "", info.description ? info.description : ""};
    } catch (const std::bad_alloc&) {
    }
  }

  // A whole list: what it holds is what the server has, none gone missing.
  static void SourceListed(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto& self = *static_cast<TServer*>(data);
    std::lock_guard lock(self.FLock);
    if (eol == 0 && info) {
      Keep(*info, self.FListed);
      return;
    }
    if (eol > 0) self.FSources.swap(self.FListed);
    self.FListed.clear();
    self.Answered();
  }

  static void SourceChanged(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto& self = *static_cast<TServer*>(data);
    std::lock_guard lock(self.FLock);
    if (eol == 0 && info) Keep(*info, self.FSources);
  }

  static void ServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto& self = *static_cast<TServer*>(data);
    std::lock_guard lock(self.FLock);
    self.FDefault = info && info->default_source_name ? info->default_source_name : "";
    self.Answered();
  }

  static void Event(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data) {
    auto& self = *static_cast<TServer*>(data);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
      // Its own answer, not one of the first two: nothing pending is counted.
      Done(pa_context_get_server_info(context, &TServer::DefaultChanged, data));
    } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
      if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
        std::lock_guard lock(self.FLock);
        self.FSources.erase(index);
      } else {
        Done(pa_context_get_source_info_by_index(context, index, &TServer::SourceChanged, data));
      }
    }
  }

  static void DefaultChanged(pa_context*, const pa_server_info* info, void* data) {
    auto& self = *static_cast<TServer*>(data);
    std::lock_guard lock(self.FLock);
    if (info && info->default_source_name) self.FDefault = info->default_source_name;
  }

  pa_threaded_mainloop* FLoop;
  pa_context* FContext = nullptr;  // under the loop's lock

  std::mutex FLock;
  std::condition_variable FChanged;
  TState FState = Off;
  int FPending = 0;
  bool FTried = false;
  Clock::time_point FLastTry;
  std::map<uint32_t, TPulseSource> FSources;  // by index: the server's order
  std::map<uint32_t, TPulseSource> FListed;   // a list on its way
  std::string FDefault;
};

}  // namespace

TPulseListing PulseSources(std::chrono::milliseconds wait) { return TServer::Instance().List(wait); }

bool PulseSourceGone(const std::string& Name) { return TServer::Instance().Gone(Name); }
