// SPDX-License-Identifier: GPL-3.0-or-later
// A server object behind an apartment: its calls on a thread of its own, in
// order, within the bound; what the caller sees when the server does not
// answer; and what the server may ask of its thread.
#include "platform/automation/OleApartment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation/OleCaller.h"
#include "platform/automation/OleErrors.h"
#include "platform/automation/OleVariant.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// What the server's objects saw, shared with the test's thread.
struct TSeen {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<std::string> Calls;         // "kind.member"
  std::vector<std::thread::id> Threads;   // where each call ran
  std::vector<std::thread::id> Released;  // where each object went
  int Alive = 0;
  bool Hold = false;  // "Wait" calls wait until it is false
  std::thread::id LaterRanOn;
  bool LaterFails = false;

  bool WaitFor(auto done, std::chrono::seconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, bound, done);
  }
  // Notifies under the lock, so that a test that has seen the change may end
  // (and the process with it) at once.
  void Set(auto change) {
    std::lock_guard lock(Lock);
    change();
    Changed.notify_all();
  }
};
TSeen Seen;

void LaterCall(void*) {
  Seen.Set([] { Seen.LaterRanOn = std::this_thread::get_id(); });
  if (Seen.LaterFails) throw EOleSysError(RPC_E_DISCONNECTED);
}

// "Child" returns a new object, "Wait" waits while Seen.Hold, "Later" asks
// for LaterCall 10 ms later; every call is recorded.
class TServerObject final : public TDispatchObject {
public:
  explicit TServerObject(std::string kind) : TDispatchObject(Members), FKind(std::move(kind)) {
    Seen.Set([] { ++Seen.Alive; });
  }
  ~TServerObject() override {
    Seen.Set([] {
      --Seen.Alive;
      Seen.Released.push_back(std::this_thread::get_id());
    });
  }

  HRESULT Invoke(DISPID id, TInvokeKind, std::span<const OleVariant> args, OleVariant* result,
                 TExcepInfo&) noexcept override {
    std::string call = FKind + "." + std::string(Members[id].Name);
    for (const OleVariant& a : args) call.append(",").append(a.AsString());
    Seen.Set([&] {
      Seen.Calls.push_back(call);
      Seen.Threads.push_back(std::this_thread::get_id());
    });
    if (id == idChild && result) *result = Adopt(new TServerObject("child"));
    if (id == idWait) Seen.WaitFor([] { return !Seen.Hold; }, std::chrono::seconds(60));
    if (id == idLater && !OleLater(10, &LaterCall, nullptr)) return E_FAIL;
    return S_OK;
  }

  // "Quick" is answered on the caller's thread.
  HRESULT InvokeAtOnce(DISPID id, TInvokeKind kind, std::span<const OleVariant> args, OleVariant* result,
                       TExcepInfo& excep) noexcept override {
    return id == idQuick ? Invoke(id, kind, args, result, excep) : E_PENDING;
  }

private:
  enum : DISPID { idPut, idChild, idWait, idLater, idQuick };
  static constexpr TMember Members[] = {
      {"Put", idPut}, {"Child", idChild}, {"Wait", idWait}, {"Later", idLater}, {"Quick", idQuick}};
  std::string FKind;
};

// The caller's side: how often it was asked to wait, when it gives up, and
// what it was asked to run later.
std::atomic<int> Waits{0};
std::atomic<int> GiveUpAfter{-1};  // waits; -1 never
std::mutex LaterLock;
std::vector<std::pair<void (*)(void*), void*>> AskedLater;

bool CallerWait(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  const int waits = ++Waits;
  return GiveUpAfter < 0 || waits <= GiveUpAfter;
}
bool CallerLater(int, void (*call)(void*), void* context) {
  std::lock_guard lock(LaterLock);
  AskedLater.emplace_back(call, context);
  return true;
}

class ApartmentTest : public ::testing::Test {
protected:
  ApartmentTest() {
    Seen.Set([] {
      Seen.Calls.clear();
      Seen.Threads.clear();
      Seen.Released.clear();
      Seen.Hold = false;
      Seen.LaterRanOn = {};
      Seen.LaterFails = false;
    });
    Waits = 0;
    GiveUpAfter = -1;
    AskedLater.clear();
    FPrevious = SetOleCaller({.Wait = &CallerWait, .Later = &CallerLater});
  }
  ~ApartmentTest() override {
    Seen.Set([] { Seen.Hold = false; });
    EXPECT_TRUE(Seen.WaitFor([] { return Seen.Alive == 0; })) << "every object is released";
    SetOleCaller(FPrevious);
  }

  static OleVariant Make(int answerMs) { return Adopt(InApartment(new TServerObject("app"), answerMs)); }
  static std::vector<std::string> Calls() {
    std::lock_guard lock(Seen.Lock);
    return Seen.Calls;
  }

  // A call's failure: its code and text.
  static std::pair<HRESULT, std::string> Failure(const OleVariant& object, const char* member) {
    try {
      object.OlePropertySet(member, std::string("x"));
    } catch (const EOleSysError& e) {
      return {e.ErrorCode(), e.Message()};
    }
    return {S_OK, {}};
  }

private:
  TOleCaller FPrevious;
};

TEST_F(ApartmentTest, CallsRunInOrderOnOneThreadOfTheirOwnAsDoTheObjectsTheyReturn) {
  OleVariant app = Make(5000);
  app.OlePropertySet("Put", std::string("1"));
  OleVariant child = app.OleFunction("Child");
  ASSERT_EQ(child.VarType(), varDispatch);
  child.OlePropertySet("Put", std::string("2"));
  app.OlePropertySet("PUT", std::string("3"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"app.Put,1", "app.Child", "child.Put,2", "app.Put,3"}));
  child.Clear();
  app.Clear();
  ASSERT_TRUE(Seen.WaitFor([] { return Seen.Alive == 0; }));
  std::lock_guard lock(Seen.Lock);
  const std::thread::id server = Seen.Threads.at(0);
  EXPECT_NE(server, std::this_thread::get_id());
  for (std::thread::id t : Seen.Threads) EXPECT_EQ(t, server);
  for (std::thread::id t : Seen.Released) EXPECT_EQ(t, server) << "released where they live";
}

TEST_F(ApartmentTest, WhatTheObjectAnswersAtOnceIsAnsweredOnTheCallersThread) {
  OleVariant app = Make(5000);
  app.OlePropertySet("Quick", std::string("1"));
  app.OlePropertySet("Put", std::string("2"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"app.Quick,1", "app.Put,2"}));
  std::lock_guard lock(Seen.Lock);
  EXPECT_EQ(Seen.Threads.at(0), std::this_thread::get_id());
  EXPECT_NE(Seen.Threads.at(1), std::this_thread::get_id());
}

TEST_F(ApartmentTest, ACallNotAnsweredWithinTheBoundFailsThenAndTheNextQueueBehindIt) {
  OleVariant app = Make(300);
  Seen.Set([] { Seen.Hold = true; });
  const auto called = Clock::now();
  const auto [status, text] = Failure(app, "Wait");
  const double seconds = SecondsSince(called);
  EXPECT_EQ(status, RPC_E_TIMEOUT);
  EXPECT_EQ(text, "Cette opération a été retournée parce que le délai d'attente a expiré.");
  EXPECT_GE(seconds, 0.3);
  EXPECT_LT(seconds, 3.0) << "at the bound, not when the server answers";
  EXPECT_GT(Waits, 0) << "the caller served its events meanwhile";

  // The next call waits behind the one left running, and gets through once
  // the server answers again.
  std::thread answer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Seen.Set([] { Seen.Hold = false; });
  });
  app.OlePropertySet("Put", std::string("after"));
  answer.join();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"app.Wait,x", "app.Put,after"}));
}

TEST_F(ApartmentTest, ACallItsCallerGivesUpEndsAtOnce) {
  OleVariant app = Make(60000);
  Seen.Set([] { Seen.Hold = true; });
  GiveUpAfter = 3;
  const auto called = Clock::now();
  const auto [status, text] = Failure(app, "Wait");
  EXPECT_EQ(status, RPC_E_CALL_CANCELED);
  EXPECT_EQ(text, "L'appel a été annulé par le filtre de messages.");
  EXPECT_LT(SecondsSince(called), 5.0) << "when given up, not at the 60 s bound";
}

TEST_F(ApartmentTest, ReleasingWhileACallIsLeftRunningDoesNotWait) {
  OleVariant app = Make(200);
  OleVariant child = app.OleFunction("Child");
  Seen.Set([] { Seen.Hold = true; });
  EXPECT_EQ(Failure(app, "Wait").first, RPC_E_TIMEOUT);
  const auto released = Clock::now();
  child.Clear();
  app.Clear();
  EXPECT_LT(SecondsSince(released), 0.1);
  EXPECT_EQ(Seen.Alive, 2) << "both wait behind the call left running";
  Seen.Set([] { Seen.Hold = false; });
  EXPECT_TRUE(Seen.WaitFor([] { return Seen.Alive == 0; }));
}

TEST_F(ApartmentTest, WhatTheServerAsksForLaterRunsOnItsThreadAndItsFailureGoesToTheCaller) {
  OleVariant app = Make(5000);
  Seen.LaterFails = true;
  app.OlePropertySet("Later", std::string("x"));
  ASSERT_TRUE(Seen.WaitFor([] { return Seen.LaterRanOn != std::thread::id(); }));
  {
    std::lock_guard lock(Seen.Lock);
    EXPECT_EQ(Seen.LaterRanOn, Seen.Threads.at(0));
  }
  // The failure comes to the caller's thread, as a call that raises it.
  std::pair<void (*)(void*), void*> report;
  for (auto start = Clock::now(); SecondsSince(start) < 10;) {
    std::lock_guard lock(LaterLock);
    if (!AskedLater.empty()) {
      report = AskedLater.front();
      break;
    }
  }
  ASSERT_NE(report.first, nullptr);
  try {
    report.first(report.second);
    ADD_FAILURE() << "nothing raised";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "L'objet invoqué s'est déconnecté de ses clients.");
  }
}

}  // namespace
