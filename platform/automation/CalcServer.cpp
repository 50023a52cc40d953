// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/automation/CalcServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/util/NumberFormatter.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/util/XNumberFormatter2.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include "platform/automation/CellBatch.h"
#include "platform/automation/OleApartment.h"
#include "platform/automation/OfficeProcess.h"
#include "platform/automation/OleCaller.h"
#include "platform/automation/OleErrors.h"
#include "platform/automation/OleVariant.h"

namespace css = com::sun::star;
using css::uno::Reference;
using rtl::OString;
using rtl::OUString;
using css::uno::UNO_QUERY_THROW;

namespace {

TOfficeLaunch Launch;
std::shared_ptr<TOfficeProcess> Office = std::make_shared<TOfficeProcess>();  // started last
std::string CurrentPipe;  // where the office in use answers

OUString ToOUString(std::string_view s) {
  return OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

std::string ToUtf8(const OUString& s) {
  OString bytes = OUStringToOString(s, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

// Kept for the life of the process: tearing the UNO runtime down during
// static destruction is not safe.
Reference<css::uno::XComponentContext> LocalContext() {
  static auto* context = [] {
    // The installed office's bootstrap file names the type and service
    // registries; without it bootstrapping fails.
    rtl::Bootstrap::set("URE_BOOTSTRAP", "vnd.sun.star.pathname:" PELORIN_LIBREOFFICE_PROGRAM "/fundamentalrc");
    return new Reference<css::uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
  }();
  return *context;
}

std::string ConnectUrl(const std::string& pipe) { return "uno:" + PipeAddress(pipe); }

// What the server uses of an office: its desktop, and a number formatter of
// its own. The office's context itself is not kept: a second connection to
// the same office (the next creation, a tool reading the documents back)
// receives that very object again, and a process holding it through one
// connection sees the other one disposed under it.
struct TOfficeConnection {
  Reference<css::frame::XDesktop2> Desktop;
  Reference<css::util::XNumberFormatter2> Formatter;
};

TOfficeConnection Connect(const std::string& pipe) {
  auto resolver = css::bridge::UnoUrlResolver::create(LocalContext());
  Reference<css::uno::XComponentContext> remote(resolver->resolve(ToOUString(ConnectUrl(pipe))),
                                               UNO_QUERY_THROW);
  return {css::frame::Desktop::create(remote), css::util::NumberFormatter::create(remote)};
}

// One creation's way to an office, made on a thread of its own while the
// caller's thread waits through OleWait. The caller may give up and leave;
// the thread then finishes alone, and what it finds is dropped.
struct TOfficeStart {
  TOfficeStart(std::string pipe, TOfficeLaunch launch)
      : Pipe(std::move(pipe)), Launch(std::move(launch)), Office(std::make_shared<TOfficeProcess>()) {}

  std::string Pipe;  // the office in use, tried first; empty when none
  const TOfficeLaunch Launch;
  const std::shared_ptr<TOfficeProcess> Office;  // started when that one does not answer
  std::atomic<bool> Reusing{false};  // while the office in use is tried
  // Set by the thread before Done.
  std::atomic<bool> Started{false};
  HRESULT Result = E_FAIL;
  std::string Detail;
  TOfficeConnection Connection;
  std::atomic<bool> Done{false};
};

// Reuses the office in use while it answers; otherwise starts one and waits
// for it on its pipe. Pipe ends as the pipe that answered.
HRESULT ConnectOffice(TOfficeStart& start) {
  if (!start.Pipe.empty()) {
    start.Reusing = true;
    try {
      start.Connection = Connect(start.Pipe);
      start.Reusing = false;
      return S_OK;
    } catch (const css::uno::Exception&) {
      start.Pipe.clear();
    }
    start.Reusing = false;
  }
  TOfficeProcess& office = *start.Office;
  if (HRESULT hr = office.Start(start.Launch, start.Detail); !Succeeded(hr)) return hr;
  start.Started = true;
  HRESULT hr = office.WaitUntilAnswering(
      [&](std::string& why) {
        try {
          start.Connection = Connect(office.Pipe());
          return true;
        } catch (const css::uno::Exception& e) {
          why = ToUtf8(e.Message);
          return false;
        }
      },
      start.Detail);
  if (Succeeded(hr)) start.Pipe = office.Pipe();
  return hr;
}

// Runs a call into the office; its failures become status codes.
template <class F>
HRESULT StatusOf(TExcepInfo& excep, F&& call) noexcept {
  try {
    return call();
  } catch (const css::lang::DisposedException&) {
    return RPC_E_DISCONNECTED;
  } catch (const css::uno::Exception& e) {
    excep.Source = "LibreOffice Calc";
    excep.Description = ToUtf8(e.Message);
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

class TCalcApplication;

class TCalcWorkbook final : public TDispatchObject {
public:
  explicit TCalcWorkbook(Reference<css::sheet::XSpreadsheetDocument> document) noexcept
      : TDispatchObject({}), FDocument(std::move(document)) {}

  HRESULT Invoke(DISPID, TInvokeKind, std::span<const OleVariant>, OleVariant*, TExcepInfo&) noexcept override {
    return DISP_E_MEMBERNOTFOUND;
  }

private:
  Reference<css::sheet::XSpreadsheetDocument> FDocument;
};

// Writes of plain numbers wait in a queue and reach the sheet as range
// writes: before any other call, when the queue is full or has waited long
// enough for the sheet to fill as the copy goes, and a moment after the
// writes have stopped (OleLater, on the application's own thread). A range
// write that fails fails the call that made it. The object lives on a
// thread of its own (OleApartment.h); a write that only joins the queue is
// answered at once on the caller's thread, under FQueueLock.
class TCalcApplication final : public TDispatchObject {
public:
  explicit TCalcApplication(TOfficeConnection office);
  // Writes what is queued; a failure then has nobody left to be told.
  ~TCalcApplication() override;

  HRESULT Invoke(DISPID id, TInvokeKind kind, std::span<const OleVariant> args, OleVariant* result,
                 TExcepInfo& excep) noexcept override;
  HRESULT InvokeAtOnce(DISPID id, TInvokeKind kind, std::span<const OleVariant> args, OleVariant* result,
                       TExcepInfo& excep) noexcept override;

  // Opens a new Calc document; it becomes the one "cells" writes to.
  OleVariant AddWorkbook();

private:
  enum : DISPID { idVisible = 1, idWorkbooks, idCells };
  static constexpr TMember Members[] = {{"Visible", idVisible}, {"Workbooks", idWorkbooks}, {"Cells", idCells}};
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t QueueCells = 4096;
  static constexpr auto QueueAge = std::chrono::milliseconds(100);
  static constexpr auto Idle = std::chrono::milliseconds(100);

  void ShowActive();
  HRESULT WriteCell(std::span<const OleVariant> args);
  // Under FQueueLock: queues the write when its text is a plain number of
  // the sheet's.
  bool Queued(int32_t row, int32_t column, const std::string& text);
  // Under FQueueLock: true when one more write would leave the queue due.
  bool DueWithOneMore(Clock::time_point now) const;
  void FlushQueue();
  // Later: writes the queue once no write has come for Idle.
  static void FlushWhenIdle(void* id);

  TOfficeConnection FOffice;
  bool FVisible = false;
  Reference<css::frame::XModel> FActive;
  Reference<css::sheet::XSpreadsheet> FSheet;  // first sheet of FActive
  std::mutex FQueueLock;                       // over what follows
  css::table::CellRangeAddress FSheetArea;     // FSheet's cells
  std::string FDecimal;                        // its decimal separator; empty when unknown
  TCellBatch FQueue;
  Clock::time_point FQueuedSince, FLastWrite;
  bool FIdleFlushAsked = false;
  const uintptr_t FId;  // a later flush finds the object by it, or finds it gone
};

// The applications alive, for the flushes asked for later. Each lives on a
// thread of its own (OleApartment.h), where its flushes run too. Never
// destroyed: an application may be released during the program's end.
std::mutex ApplicationsLock;
std::map<uintptr_t, TCalcApplication*>& Applications() {
  static auto* alive = new std::map<uintptr_t, TCalcApplication*>;
  return *alive;
}
uintptr_t LastApplication = 0;

class TCalcWorkbooks final : public TDispatchObject {
public:
  explicit TCalcWorkbooks(TCalcApplication* app) noexcept : TDispatchObject(Members) {
    app->AddRef();
    FApp = ComPtr<TCalcApplication>::Attach(app);
  }

  HRESULT Invoke(DISPID id, TInvokeKind kind, std::span<const OleVariant> args, OleVariant* result,
                 TExcepInfo& excep) noexcept override {
    if (id != idAdd || kind != ikMethod) return DISP_E_MEMBERNOTFOUND;
    if (!args.empty()) return DISP_E_BADPARAMCOUNT;
    return StatusOf(excep, [&] {
      OleVariant book = FApp->AddWorkbook();
      if (result) *result = std::move(book);
      return S_OK;
    });
  }

private:
  enum : DISPID { idAdd = 1 };
  static constexpr TMember Members[] = {{"Add", idAdd}};
  ComPtr<TCalcApplication> FApp;  // keeps the application alive
};

// Called while ApplicationsLock is held.
TCalcApplication::TCalcApplication(TOfficeConnection office)
    : TDispatchObject(Members), FOffice(std::move(office)), FId(++LastApplication) {
  Applications()[FId] = this;
}

TCalcApplication::~TCalcApplication() {
  {
    std::lock_guard lock(ApplicationsLock);
    Applications().erase(FId);
  }
  TExcepInfo ignored;
  StatusOf(ignored, [&] {
    FlushQueue();
    return S_OK;
  });
}

HRESULT TCalcApplication::Invoke(DISPID id, TInvokeKind kind, std::span<const OleVariant> args,
                                 OleVariant* result, TExcepInfo& excep) noexcept {
  if (id == idCells) {
    if (kind != ikPropertyPut) return DISP_E_MEMBERNOTFOUND;
    return StatusOf(excep, [&] { return WriteCell(args); });
  }
  if (HRESULT hr = StatusOf(excep, [&] {
        FlushQueue();
        return S_OK;
      });
      !Succeeded(hr))
    return hr;
  switch (id) {
    case idVisible:
      if (kind == ikPropertyGet) {
        if (result) *result = FVisible;
        return S_OK;
      }
      if (kind != ikPropertyPut) return DISP_E_MEMBERNOTFOUND;
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      if (args[0].VarType() != varBoolean) return DISP_E_TYPEMISMATCH;
      FVisible = args[0].AsBoolean();
      return StatusOf(excep, [&] {
        ShowActive();
        return S_OK;
      });
    case idWorkbooks:
      if (kind != ikMethod && kind != ikPropertyGet) return DISP_E_MEMBERNOTFOUND;
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      return StatusOf(excep, [&] {
        OleVariant books = Adopt(new TCalcWorkbooks(this));
        if (result) *result = std::move(books);
        return S_OK;
      });
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

void TCalcApplication::ShowActive() {
  if (!FActive.is()) return;
  Reference<css::awt::XWindow> window = FActive->getCurrentController()->getFrame()->getContainerWindow();
  window->setVisible(FVisible);
  if (FVisible) Reference<css::awt::XTopWindow>(window, UNO_QUERY_THROW)->toFront();
}

// The decimal separator with which the document's formatter writes, and so
// reads, a number; empty when it cannot tell.
std::string DecimalSeparator(const Reference<css::util::XNumberFormatter2>& formatter,
                             const Reference<css::util::XNumberFormatsSupplier>& formats) {
  formatter->attachNumberFormatsSupplier(formats);
  const std::string half = ToUtf8(formatter->convertNumberToString(0, 0.5));  // "0,5"
  if (half.size() < 3 || half.front() != '0' || half.back() != '5') return {};
  return half.substr(1, half.size() - 2);
}

OleVariant TCalcApplication::AddWorkbook() {
  FlushQueue();
  css::uno::Sequence<css::beans::PropertyValue> options(1);
  options.getArray()[0].Name = "Hidden";
  options.getArray()[0].Value <<= !FVisible;
  Reference<css::lang::XComponent> component =
      FOffice.Desktop->loadComponentFromURL("private:factory/scalc", "_blank", 0, options);
  Reference<css::sheet::XSpreadsheetDocument> document(component, UNO_QUERY_THROW);
  Reference<css::container::XIndexAccess> sheets(document->getSheets(), UNO_QUERY_THROW);
  Reference<css::sheet::XSpreadsheet> first(sheets->getByIndex(0), UNO_QUERY_THROW);
  const css::table::CellRangeAddress area =
      Reference<css::sheet::XCellRangeAddressable>(first, UNO_QUERY_THROW)->getRangeAddress();
  std::string decimal =
      DecimalSeparator(FOffice.Formatter, Reference<css::util::XNumberFormatsSupplier>(document, UNO_QUERY_THROW));
  {
    std::lock_guard lock(FQueueLock);
    FSheetArea = area;
    FDecimal = std::move(decimal);
  }
  FActive.set(component, UNO_QUERY_THROW);
  FSheet = first;
  ShowActive();
  return Adopt(new TCalcWorkbook(document));
}

// The arguments of a cell write, 0-based; DISP_E_... when they are not one's.
HRESULT CellArgs(std::span<const OleVariant> args, int32_t& row, int32_t& column) {
  if (args.size() != 3) return DISP_E_BADPARAMCOUNT;
  if (args[0].VarType() != varInteger || args[1].VarType() != varInteger || args[2].VarType() != varString)
    return DISP_E_TYPEMISMATCH;
  row = args[0].AsInteger() - 1;
  column = args[1].AsInteger() - 1;
  return row < 0 || column < 0 ? DISP_E_BADINDEX : S_OK;
}

bool TCalcApplication::Queued(int32_t row, int32_t column, const std::string& text) {
  // A plain number in the sheet's notation reads as that number when typed:
  // it is queued as one. The office reads every other text itself.
  double number = 0;
  if (row > FSheetArea.EndRow || column > FSheetArea.EndColumn || !ReadPlainNumber(text, FDecimal, number))
    return false;
  const Clock::time_point now = Clock::now();
  if (FQueue.Empty()) FQueuedSince = now;
  FQueue.Add(row, column, number);
  FLastWrite = now;
  return true;
}

bool TCalcApplication::DueWithOneMore(Clock::time_point now) const {
  return FQueue.Size() + 1 >= QueueCells || (!FQueue.Empty() && now - FQueuedSince >= QueueAge);
}

HRESULT TCalcApplication::InvokeAtOnce(DISPID id, TInvokeKind kind, std::span<const OleVariant> args, OleVariant*,
                                       TExcepInfo&) noexcept {
  int32_t row = 0, column = 0;
  if (id != idCells || kind != ikPropertyPut || !Succeeded(CellArgs(args, row, column))) return E_PENDING;
  try {
    std::lock_guard lock(FQueueLock);
    // Only a write that asks nothing more of the office's thread: its later
    // flush is asked for already (so a workbook is there) and the queue is
    // not due with it.
    if (!FIdleFlushAsked || DueWithOneMore(Clock::now())) return E_PENDING;
    return Queued(row, column, args[2].AsString()) ? S_OK : E_PENDING;
  } catch (const std::exception&) {
    return E_PENDING;  // there, with its failure
  }
}

HRESULT TCalcApplication::WriteCell(std::span<const OleVariant> args) {
  int32_t row = 0, column = 0;
  if (HRESULT hr = CellArgs(args, row, column); !Succeeded(hr)) return hr;
  if (!FSheet.is()) return DISP_E_BADINDEX;  // no workbook added yet
  const std::string& text = args[2].AsString();
  bool queued = false, due = false;
  {
    std::lock_guard lock(FQueueLock);
    due = DueWithOneMore(Clock::now());
    queued = Queued(row, column, text);
    if (queued && !due && !FIdleFlushAsked)
      FIdleFlushAsked = OleLater(Idle.count(), &FlushWhenIdle, reinterpret_cast<void*>(FId));
  }
  if (due || !queued) FlushQueue();
  if (queued) return S_OK;
  // "FormulaLocal" reads the text as if typed, in the document's locale
  // ("07,5" is 7.5 under French settings); setFormula would read it in the
  // locale-independent notation and keep "07,5" as text.
  Reference<css::beans::XPropertySet> cell(FSheet->getCellByPosition(column, row), UNO_QUERY_THROW);
  cell->setPropertyValue("FormulaLocal", css::uno::Any(ToOUString(text)));
  return S_OK;
}

void TCalcApplication::FlushQueue() {
  std::vector<TCellBlock> blocks;
  {
    std::lock_guard lock(FQueueLock);
    if (FQueue.Empty()) return;
    blocks = FQueue.Take();
  }
  for (const TCellBlock& block : blocks) {
    css::uno::Sequence<css::uno::Sequence<css::uno::Any>> rows(static_cast<sal_Int32>(block.Values.size()));
    for (std::size_t r = 0; r < block.Values.size(); ++r) {
      const std::vector<double>& values = block.Values[r];
      css::uno::Sequence<css::uno::Any> row(static_cast<sal_Int32>(values.size()));
      for (std::size_t c = 0; c < values.size(); ++c) row.getArray()[c] <<= values[c];
      rows.getArray()[r] = std::move(row);
    }
    Reference<css::sheet::XCellRangeData> range(
        FSheet->getCellRangeByPosition(block.Left, block.Top, block.Right, block.Bottom), UNO_QUERY_THROW);
    range->setDataArray(rows);
  }
}

void TCalcApplication::FlushWhenIdle(void* id) {
  TCalcApplication* alive = nullptr;
  {
    std::lock_guard lock(ApplicationsLock);
    const auto found = Applications().find(reinterpret_cast<uintptr_t>(id));
    if (found == Applications().end()) return;  // released, and written then
    alive = found->second;
  }
  // Released only on this thread, so alive until this returns.
  TCalcApplication& app = *alive;
  {
    std::lock_guard lock(app.FQueueLock);
    app.FIdleFlushAsked = false;
    if (app.FQueue.Empty()) return;
    const auto quiet = Clock::now() - app.FLastWrite;
    if (quiet < Idle) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Idle - quiet).count() + 1;
      app.FIdleFlushAsked = OleLater(static_cast<int>(left), &FlushWhenIdle, id);
      return;
    }
  }
  TExcepInfo excep;
  OleCheck(StatusOf(excep, [&] {
             app.FlushQueue();
             return S_OK;
           }),
           excep);
}

}  // namespace

void SetCalcLaunch(TOfficeLaunch launch) { Launch = std::move(launch); }

std::string CalcServerConnection() { return CurrentPipe.empty() ? std::string() : ConnectUrl(CurrentPipe); }

pid_t CalcServerProcess() noexcept { return Office->Pid(); }

HRESULT CreateCalcApplication(IDispatch*& app, std::string& detail) {
  // A write to an office that has gone must come back as an error, not end
  // the program.
  std::signal(SIGPIPE, SIG_IGN);
  auto start = std::make_shared<TOfficeStart>(CurrentPipe, Launch);
  std::thread([start] {
    TExcepInfo excep;
    start->Result = StatusOf(excep, [&] { return ConnectOffice(*start); });
    if (!excep.Description.empty()) start->Detail = excep.Description;
    start->Done = true;
  }).detach();
  const auto asked = std::chrono::steady_clock::now();
  const auto answer = std::chrono::milliseconds(Launch.AnswerTimeoutMs);
  while (!start->Done) {
    if (!OleWait(20)) {
      // Only the office this creation started goes; one in use stays.
      start->Office->Stop();
      if (start->Started) Office = start->Office;
      return E_ABORT;
    }
    if (start->Reusing && std::chrono::steady_clock::now() - asked >= answer) {
      // The office in use has stopped answering: it is left as it is (it
      // may hold the user's documents), and not tried again.
      CurrentPipe.clear();
      detail = "soffice ne répond plus après " + std::to_string(Launch.AnswerTimeoutMs / 1000) + " s";
      return CO_E_SERVER_EXEC_FAILURE;
    }
  }
  if (start->Started) Office = start->Office;
  CurrentPipe = Succeeded(start->Result) ? start->Pipe : std::string();
  detail = start->Detail;
  if (!Succeeded(start->Result))
    return start->Result == DISP_E_EXCEPTION ? CO_E_SERVER_EXEC_FAILURE : start->Result;
  {
    std::lock_guard lock(ApplicationsLock);
    app = new TCalcApplication(std::move(start->Connection));
  }
  // Its calls go to the office from a thread of their own, so that an office
  // that stops answering holds no caller past its bound.
  app = InApartment(app, Launch.AnswerTimeoutMs);
  return app ? S_OK : E_OUTOFMEMORY;
}
