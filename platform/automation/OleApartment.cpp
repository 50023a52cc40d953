// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/OleApartment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/automation/OleCaller.h"
#include "platform/automation/OleVariant.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both sides watch this long for the other before they sleep: a copy's
// calls then pass in about a microsecond each, where waking a sleeping
// thread takes tens.
constexpr auto Watch = std::chrono::microseconds(100);
// A call that takes longer is slept on, waking when it ends, and the
// caller's events are served between such slices.
constexpr auto Doze = std::chrono::milliseconds(10);
constexpr auto ReleaseWait = std::chrono::milliseconds(100);

void Relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

class TApartment;
thread_local TApartment* Current = nullptr;  // the apartment whose thread this is

// Work for the apartment's thread, and its end as its caller sees it.
class TWork {
public:
  virtual ~TWork() = default;
  virtual void Run() noexcept = 0;

  std::mutex Lock;
  std::condition_variable Ended;
  std::atomic<bool> Done{false};
  bool Left = false;  // its caller has stopped waiting (under Lock)
};

class TApartment {
public:
  TApartment(int answerMs, TOleCaller caller) : FAnswer(answerMs), FCaller(caller) {}

  // The thread holds the apartment until it ends.
  static std::shared_ptr<TApartment> Start(int answerMs) {
    auto apartment = std::make_shared<TApartment>(answerMs, CurrentOleCaller());
    apartment->FProxies = 1;  // the first proxy's, before the thread can look
    std::thread([apartment] { apartment->Loop(); }).detach();
    return apartment;
  }

  bool OnThread() const noexcept { return Current == this; }

  void AddProxy() {
    std::lock_guard lock(FLock);
    ++FProxies;
  }

  // Queues `work` after the work queued before; when `lastOfAProxy`, one
  // proxy fewer holds the thread once the work is done.
  void Post(std::shared_ptr<TWork> work, bool lastOfAProxy = false) {
    bool sleeping;
    {
      std::lock_guard lock(FLock);
      FWork.push_back(std::move(work));
      FPending.fetch_add(1, std::memory_order_release);
      if (lastOfAProxy) --FProxies;
      sleeping = FSleeping;
    }
    if (sleeping) FWake.notify_one();
  }

  // The caller's wait for a call: S_OK once it has ended, or the code of
  // the wait's end (the call then ends alone).
  HRESULT Await(TWork& work) {
    const auto deadline = Clock::now() + FAnswer;
    if (Watched(work)) return S_OK;
    for (;;) {
      if (Dozed(work, std::min(Doze, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()))))
        return S_OK;
      if (Clock::now() >= deadline) return Leave(work, RPC_E_TIMEOUT);
      if (!OleWait(0)) return Leave(work, RPC_E_CALL_CANCELED);
    }
  }

  void AwaitRelease(TWork& work) {
    if (FCallsLeft.load() == 0 && !Watched(work)) Dozed(work, ReleaseWait);
  }

  // From the thread: OleLater's work.
  static bool Later(int milliseconds, void (*call)(void* context), void* context) {
    TApartment* self = Current;
    std::lock_guard lock(self->FLock);
    self->FLater.emplace(Clock::now() + std::chrono::milliseconds(milliseconds), TLater{call, context});
    return true;
  }

private:
  struct TLater {
    void (*Call)(void* context);
    void* Context;
  };

  static bool Watched(TWork& work) noexcept {
    const auto start = Clock::now();
    while (!work.Done.load(std::memory_order_acquire)) {
      if (Clock::now() - start >= Watch) return false;
      Relax();
    }
    return true;
  }

  static bool Dozed(TWork& work, std::chrono::milliseconds bound) {
    std::unique_lock lock(work.Lock);
    return work.Ended.wait_for(lock, bound, [&] { return work.Done.load(); });
  }

  HRESULT Leave(TWork& work, HRESULT why) {
    std::lock_guard lock(work.Lock);
    if (work.Done) return S_OK;  // it ended meanwhile
    work.Left = true;
    ++FCallsLeft;
    return why;
  }

  void Finish(TWork& work) {
    {
      std::lock_guard lock(work.Lock);
      work.Done.store(true, std::memory_order_release);
      if (work.Left) --FCallsLeft;
    }
    work.Ended.notify_all();
  }

  void Loop() {
    Current = this;
    SetThreadOleCaller({.Wait = nullptr, .Later = &TApartment::Later});
    for (;;) {
      const auto watched = Clock::now();
      while (FPending.load(std::memory_order_acquire) == 0 && Clock::now() - watched < Watch) Relax();
      std::shared_ptr<TWork> work;
      std::optional<TLater> due;
      {
        std::unique_lock lock(FLock);
        while (!work && !due) {
          if (!FWork.empty()) {
            work = std::move(FWork.front());
            FWork.pop_front();
            FPending.fetch_sub(1, std::memory_order_relaxed);
          } else if (FProxies == 0) {
            return;  // nothing can be asked of it any more
          } else if (!FLater.empty() && FLater.begin()->first <= Clock::now()) {
            due = FLater.begin()->second;
            FLater.erase(FLater.begin());
          } else {
            FSleeping = true;
            if (FLater.empty())
              FWake.wait(lock);
            else
              FWake.wait_until(lock, FLater.begin()->first);
            FSleeping = false;
          }
        }
      }
      if (work) {
        work->Run();
        Finish(*work);
      } else {
        RunLater(*due);
      }
    }
  }

  static void Rethrow(void* failure) {
    const std::unique_ptr<std::exception_ptr> held(static_cast<std::exception_ptr*>(failure));
    std::rethrow_exception(*held);
  }

  void RunLater(const TLater& later) noexcept {
    try {
      later.Call(later.Context);
    } catch (...) {
      auto failure = std::make_unique<std::exception_ptr>(std::current_exception());
      if (FCaller.Later && FCaller.Later(0, &Rethrow, failure.get())) failure.release();
    }
  }

  const std::chrono::milliseconds FAnswer;
  const TOleCaller FCaller;  // of the thread that made the apartment
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::shared_ptr<TWork>> FWork;
  std::atomic<std::size_t> FPending{0};  // FWork's size, watched without the lock
  std::multimap<Clock::time_point, TLater> FLater;
  int FProxies = 0;
  bool FSleeping = false;
  std::atomic<int> FCallsLeft{0};  // calls whose callers have stopped waiting, still running
};

IDispatch* MakeProxy(std::shared_ptr<TApartment> apartment, IDispatch* object);

// A call, its arguments and its answer, owned together so that it can end
// alone once its caller has left.
class TInvoke final : public TWork {
public:
  TInvoke(std::shared_ptr<TApartment> apartment, IDispatch* object, DISPID id, TInvokeKind kind,
          std::span<const OleVariant> args, bool wantResult)
      : FApartment(std::move(apartment)), FObject(object), FId(id), FKind(kind), FArgs(args.begin(), args.end()),
        FWantResult(wantResult) {}

  void Run() noexcept override {
    Status = FObject->Invoke(FId, FKind, FArgs, FWantResult ? &Result : nullptr, Excep);
    // An object handed out lives here too.
    if (Result.VarType() == varDispatch) {
      try {
        IDispatch* object = Result.AsDispatch();
        IDispatch* proxy = MakeProxy(FApartment, object);
        object->AddRef();  // the proxy's
        Result = Adopt(proxy);
      } catch (const std::bad_alloc&) {
        Result.Clear();
        Status = E_OUTOFMEMORY;
      }
    }
  }

  HRESULT Status = E_FAIL;
  OleVariant Result;
  TExcepInfo Excep;

private:
  const std::shared_ptr<TApartment> FApartment;
  IDispatch* const FObject;  // kept by its proxy, whose release comes after
  const DISPID FId;
  const TInvokeKind FKind;
  const std::vector<OleVariant> FArgs;
  const bool FWantResult;
};

class TNameLookup final : public TWork {
public:
  TNameLookup(IDispatch* object, std::string_view name) : FObject(object), FName(name) {}
  void Run() noexcept override { Status = FObject->GetIDOfName(FName, Id); }

  HRESULT Status = E_FAIL;
  DISPID Id = 0;

private:
  IDispatch* const FObject;
  const std::string FName;
};

class TRelease final : public TWork {
public:
  explicit TRelease(IDispatch* object) : FObject(object) {}
  void Run() noexcept override { FObject->Release(); }

private:
  IDispatch* const FObject;
};

class TProxy final : public IDispatch {
public:
  TProxy(std::shared_ptr<TApartment> apartment, IDispatch* object) noexcept
      : FApartment(std::move(apartment)), FObject(object) {}

  uint32_t AddRef() noexcept override { return ++FRefCount; }

  uint32_t Release() noexcept override {
    if (const uint32_t left = --FRefCount; left != 0) return left;
    const std::shared_ptr<TApartment> apartment = std::move(FApartment);
    IDispatch* object = FObject;
    delete this;
    try {
      auto release = std::make_shared<TRelease>(object);
      apartment->Post(release, true);
      if (!apartment->OnThread()) apartment->AwaitRelease(*release);
    } catch (const std::bad_alloc&) {
      // Without memory to hand it over, the object stays: leaked, not
      // released on the wrong thread.
    }
    return 0;
  }

  HRESULT GetIDOfName(std::string_view name, DISPID& id) noexcept override {
    {
      std::lock_guard lock(FNamesLock);
      for (const auto& [known, known_id] : FNames) {
        if (known == name) {
          id = known_id;
          return S_OK;
        }
      }
    }
    if (FApartment->OnThread()) return FObject->GetIDOfName(name, id);
    try {
      auto lookup = std::make_shared<TNameLookup>(FObject, name);
      FApartment->Post(lookup);
      if (HRESULT hr = FApartment->Await(*lookup); !Succeeded(hr)) return hr;
      if (Succeeded(lookup->Status)) {
        std::lock_guard lock(FNamesLock);
        FNames.emplace_back(std::string(name), lookup->Id);
      }
      id = lookup->Id;
      return lookup->Status;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT Invoke(DISPID id, TInvokeKind kind, std::span<const OleVariant> args, OleVariant* result,
                 TExcepInfo& excep) noexcept override {
    if (FApartment->OnThread()) return FObject->Invoke(id, kind, args, result, excep);
    if (HRESULT hr = FObject->InvokeAtOnce(id, kind, args, result, excep); hr != E_PENDING) return hr;
    try {
      auto call = std::make_shared<TInvoke>(FApartment, FObject, id, kind, args, result != nullptr);
      FApartment->Post(call);
      if (HRESULT hr = FApartment->Await(*call); !Succeeded(hr)) return hr;
      if (result) *result = std::move(call->Result);
      excep = std::move(call->Excep);
      return call->Status;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

private:
  ~TProxy() = default;

  std::shared_ptr<TApartment> FApartment;
  IDispatch* const FObject;  // one reference, released on the apartment's thread
  std::atomic<uint32_t> FRefCount{1};
  std::mutex FNamesLock;
  std::vector<std::pair<std::string, DISPID>> FNames;  // resolved already
};

IDispatch* MakeProxy(std::shared_ptr<TApartment> apartment, IDispatch* object) {
  auto* proxy = new TProxy(apartment, object);
  apartment->AddProxy();
  return proxy;
}

}  // namespace

IDispatch* InApartment(IDispatch* object, int answerMs) {
  if (!object) return nullptr;
  try {
    return new TProxy(TApartment::Start(answerMs), object);
  } catch (const std::exception&) {  // no memory or no thread to be had
    object->Release();
    return nullptr;
  }
}
