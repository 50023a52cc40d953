// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/platform/automation/OfficeSandbox.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/datatransfer/UnsupportedFlavorException.hpp>
#include <com/sun/star/datatransfer/XTransferable.hpp>
#include <com/sun/star/datatransfer/clipboard/SystemClipboard.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>

#include "platform/automation/CalcServer.h"
#include "platform/automation/CellBatch.h"
#include "platform/automation/OleServers.h"

// Gives a test a LibreOffice of its own and looks into its sheets from outside the code under
// test. The constructor makes a temporary profile, starts a shell that guards it, and then points
// the Calc server at that profile; the destructor ends the guard before it puts the server
// settings back. Office processes are recognised by the profile named in their arguments, which is
// how they are stopped, continued or killed. Sheets are reached through the server's connection,
// so something must have started the office before a workbook is counted, read, typed into or
// pasted into.
extern char** environ;

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

namespace {

// The profile's regional settings: under French ones "07,5" reads as a
// number.
std::string RegionalSettings(const std::string& locale) {
  // The locale is inserted as it stands, without XML escaping, so it has to be a plain tag such as
  // fr-FR.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>)" +
         locale + R"(</value></prop></item>
</oor:items>
)";
}

// Kills the processes whose arguments name the profile, then removes it. The
// profile comes in as $1, never as part of the script.
constexpr const char* CleanupScript = R"(
read -r _
arg="-env:UserInstallation=file://$1"
for p in /proc/[0-9]*; do
  if { tr '\0' '\n' < "$p/cmdline"; } 2>/dev/null | grep -qxF -- "$arg"; then
    kill -KILL "${p#/proc/}" 2>/dev/null
  fi
done
rm -rf -- "$1"
)";

// What can be read of the file: a process's files under /proc fail to read
// once it has ended.
std::string ReadFile(const std::string& path) {
  // A file that can't be opened gives an empty string. The stream's own exceptions are off, but
  // libstdc++ throws from the buffer itself when a read fails, hence the catch.
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure&) {
  }
  return bytes;
}

// A process's state letter ('T' once stopped); 0 when it has gone.
char ProcessState(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // In "12 (a b) T 1" the last parenthesis is at index 7 and the state at index 9. The search runs
  // from the end because the name may hold a parenthesis too.
  const std::size_t name_end = stat.rfind(')');  // the name may hold spaces
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? 0 : stat[name_end + 2];
}

std::string ToUtf8(const rtl::OUString& s) {
  rtl::OString bytes = rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}

// Runs `read`; the office's exceptions come out as standard ones carrying
// its message, which a test then prints.
template <class F>
auto Reported(F&& read) {
  // Catching the base class also covers UNO runtime exceptions, such as the one for a lost
  // connection. Standard exceptions, such as an index out of range, pass through unchanged.
  try {
    return read();
  } catch (const css::uno::Exception& e) {
    throw std::runtime_error("LibreOffice: " + ToUtf8(e.Message));
  }
}

// The component context of the office the server talks to.
Reference<css::uno::XComponentContext> OfficeContext() {
  // The local context is made once, with the bootstrap path set before it is created, and is never
  // deleted, so no UNO teardown runs at exit. The office's own context is resolved anew on every
  // call and so follows an office that was restarted.
  static auto* local = [] {
    rtl::Bootstrap::set("URE_BOOTSTRAP", "vnd.sun.star.pathname:" PELORIN_LIBREOFFICE_PROGRAM "/fundamentalrc");
    return new Reference<css::uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
  }();
  std::string url = CalcServerConnection();
  if (url.empty()) throw std::runtime_error("no office started");
  auto resolver = css::bridge::UnoUrlResolver::create(*local);
  return Reference<css::uno::XComponentContext>(resolver->resolve(rtl::OUString::fromUtf8(url.c_str())),
                                                UNO_QUERY_THROW);
}

Reference<css::frame::XDesktop2> OfficeDesktop() { return css::frame::Desktop::create(OfficeContext()); }

std::vector<Reference<css::sheet::XSpreadsheetDocument>> OpenWorkbooks() {
  std::vector<Reference<css::sheet::XSpreadsheetDocument>> books;
  auto all = OfficeDesktop()->getComponents()->createEnumeration();
  while (all->hasMoreElements()) {
    // The desktop lists other components too; the query leaves the reference empty for those that
    // are not spreadsheets, and they are skipped. A book number elsewhere is a position in this
    // list.
    Reference<css::sheet::XSpreadsheetDocument> book(all->nextElement(), UNO_QUERY);
    if (book.is()) books.push_back(book);
  }
  return books;
}

}  // namespace

TOfficeSandbox::TOfficeSandbox(int startTimeoutMs, std::string program, const std::string& locale) {
  std::string dir = (std::filesystem::temp_directory_path() / "pelorin-office-XXXXXX").string();
  // mkdtemp replaces the X's in place, so dir holds the real name afterwards.
  if (!mkdtemp(dir.data())) throw std::runtime_error("cannot make the profile directory");
  FProfile = dir;
  std::filesystem::create_directories(FProfile + "/user");
  // The temporary stream is closed at the end of this statement, so the settings are on disk
  // before an office can start.
  std::ofstream(FProfile + "/user/registrymodifications.xcu") << RegionalSettings(locale);

  int fds[2];
  // The guard waits in its read until the pipe's last write end closes. Close-on-exec keeps that
  // end out of the guard and of any other program started, so it closes when this process ends,
  // even by a crash.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The duplicate on descriptor 0 does not inherit close-on-exec, so it is the one end of the pipe
  // the shell keeps.
  posix_spawn_file_actions_adddup2(&files, fds[0], 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session, so that whatever ends the test does not end the guard.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // After the script come its $0 and $1. The guard's own arguments hold the bare profile path, not
  // the whole option it searches for, so it does not kill itself.
  const char* argv[] = {"/bin/sh", "-c", CleanupScript, "office-guard", FProfile.c_str(), nullptr};
  int err = posix_spawn(&FGuard, "/bin/sh", &files, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  close(fds[0]);
  if (err != 0) {
    close(fds[1]);
    // The destructor does not run when the constructor throws, and there is no guard to remove the
    // profile.
    std::filesystem::remove_all(FProfile);
    throw std::runtime_error("cannot start the office guard");
  }
  FGuardInput = fds[1];

  // A program started with this environment finds no X or Wayland display to open a window on.
  // Both variables stay unset after the sandbox has gone.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  SetCalcLaunch({.Program = std::move(program), .Profile = FProfile, .StartTimeoutMs = startTimeoutMs});
  FPreviousServer = RegisterOleServer("Excel.Application", &CreateCalcApplication);
}

// They sit beside this file.
std::string TOfficeSandbox::FakeOffice(const char* name) {
  // __FILE__ is the path the compiler was given; if that is relative, the result depends on the
  // working directory.
  return (std::filesystem::path(__FILE__).parent_path() / name).string();
}

TOfficeSandbox::~TOfficeSandbox() {
  close(FGuardInput);  // the guard cleans up now
  // Waits until the guard has killed the office and removed the profile, so neither is still in
  // use when the previous server is registered again. SIGKILL also ends processes left stopped.
  waitpid(FGuard, nullptr, 0);
  RegisterOleServer("Excel.Application", FPreviousServer);
  SetCalcLaunch({});
}

std::vector<pid_t> TOfficeSandbox::OfficeProcesses() const {
  // Has to stay the same option that CleanupScript searches for, or the two would disagree on
  // which processes belong to the sandbox.
  const std::string arg = "-env:UserInstallation=file://" + FProfile;
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Entries such as "self" stop strtol at a letter and are skipped.
    if (*end != '\0' || pid <= 0) continue;
    std::string cmdline = ReadFile("/proc/" + std::string(e->d_name) + "/cmdline");
    for (std::size_t at = 0; at < cmdline.size(); at = cmdline.find('\0', at) + 1) {
      // The arguments are separated by zero bytes. Comparing one byte more than the option takes
      // in its terminator, so a profile whose name merely begins with this one does not match.
      if (cmdline.compare(at, arg.size() + 1, arg.c_str(), arg.size() + 1) == 0) {
        found.push_back(static_cast<pid_t>(pid));
        break;
      }
      // Without this, a last argument lacking its terminator would make the step npos + 1 = 0 and
      // start the scan over without end.
      if (cmdline.find('\0', at) == std::string::npos) break;
    }
  }
  if (proc) closedir(proc);
  return found;
}

void TOfficeSandbox::KillOffice() const {
  // Returns once the signals are sent, without waiting for the processes to end.
  for (pid_t pid : OfficeProcesses()) kill(pid, SIGKILL);
}

void TOfficeSandbox::StopOffice() const {
  // A signal takes effect a moment after it is sent, and the office may
  // start a process meanwhile: stopped once every one of them shows so.
  for (auto start = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - start < std::chrono::seconds(5);) {
    bool all = true;
    for (pid_t pid : OfficeProcesses()) {
      // Zombies and dead processes (Z, X) can't be stopped and count as done, as does one that has
      // gone. After any signal the list is read again; with no office running the first pass
      // returns, and after five seconds the wait is given up.
      if (const char state = ProcessState(pid); state != 0 && !std::strchr("TtZX", state)) {
        kill(pid, SIGSTOP);
        all = false;
      }
    }
    if (all) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TStoppedOffice::TStoppedOffice(const TOfficeSandbox& office, int freezeMs) : FOffice(office) {
  FOffice.StopOffice();
  FGuard = std::thread([this, freezeMs] {
    std::unique_lock lock(FLock);
    // wait_for returns false when the time runs out with FStopped still set, and the office is
    // then killed, so a caller blocked on it is not held for good. The lock stays held during the
    // kill, so Continue can't slip in between.
    if (!FContinued.wait_for(lock, std::chrono::milliseconds(freezeMs), [this] { return !FStopped; }))
      FOffice.KillOffice();
  });
}

void TStoppedOffice::Continue() {
  {
    std::lock_guard lock(FLock);
    // The destructor calls Continue again after an explicit call; returning here keeps the thread
    // from being joined twice.
    if (!FStopped) return;
    FStopped = false;
  }
  FContinued.notify_all();
  // Joined after the lock is released, because the guard needs FLock to wake. Once it has ended,
  // it can't kill the office that is about to be continued.
  FGuard.join();
  for (pid_t pid : FOffice.OfficeProcesses()) kill(pid, SIGCONT);
}

TStoppedOffice::~TStoppedOffice() { Continue(); }

int TOfficeSandbox::WorkbookCount() const {
  return Reported([] { return static_cast<int>(OpenWorkbooks().size()); });
}

namespace {
Reference<css::sheet::XSpreadsheet> FirstSheet(int book) {
  auto books = OpenWorkbooks();
  // A book number beyond the open workbooks throws std::out_of_range.
  Reference<css::container::XIndexAccess> sheets(books.at(static_cast<std::size_t>(book))->getSheets(),
                                                 UNO_QUERY_THROW);
  return Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(0), UNO_QUERY_THROW);
}
}  // namespace

void TOfficeSandbox::TypeInto(int book, int column, const std::vector<std::string>& texts) const {
  return Reported([&] {
    Reference<css::sheet::XSpreadsheet> sheet = FirstSheet(book);
    for (std::size_t r = 0; r < texts.size(); ++r) {
      Reference<css::beans::XPropertySet> cell(sheet->getCellByPosition(column, static_cast<sal_Int32>(r)),
                                               UNO_QUERY_THROW);
      // FormulaLocal reads the text by the locale's rules, as typed input: "07,5" becomes 7.5
      // under French settings. Setting the cell's string would leave it text. The first text goes
      // to row 0.
      cell->setPropertyValue("FormulaLocal", css::uno::Any(rtl::OUString::fromUtf8(texts[r].c_str())));
    }
  });
}

namespace {
// What another program offers on the clipboard: text as the desktop's
// clipboard hands it to the office (UTF-16), any other format as its bytes.
class TOffered : public cppu::WeakImplHelper1<css::datatransfer::XTransferable> {
public:
  // Any type that begins with "text/plain", whatever its charset, is offered as UTF-16 text. Two
  // such formats therefore share one name, and getTransferData answers with the first.
  explicit TOffered(const std::vector<std::pair<std::string, std::string>>& formats) {
    for (const auto& [mime, bytes] : formats) {
      const bool text = mime.rfind("text/plain", 0) == 0;
      css::datatransfer::DataFlavor flavor;
      flavor.MimeType = rtl::OUString::fromUtf8(text ? "text/plain;charset=utf-16" : mime.c_str());
      // The declared type has to match what the Any below holds: a string for text, a byte
      // sequence otherwise.
      flavor.DataType = text ? cppu::UnoType<rtl::OUString>::get() : cppu::UnoType<css::uno::Sequence<sal_Int8>>::get();
      css::uno::Any data;
      if (text)
        data <<= rtl::OUString::fromUtf8(bytes.c_str());
      else
        data <<= css::uno::Sequence<sal_Int8>(reinterpret_cast<const sal_Int8*>(bytes.data()),
                                              static_cast<sal_Int32>(bytes.size()));
      FOffers.emplace_back(flavor, data);
    }
  }

  css::uno::Any SAL_CALL getTransferData(const css::datatransfer::DataFlavor& flavor) override {
    // Just the MIME type is compared, and as an exact string, so a request with another spelling
    // of the charset is refused.
    for (const auto& [offered, data] : FOffers)
      if (offered.MimeType == flavor.MimeType) return data;
    throw css::datatransfer::UnsupportedFlavorException();
  }
  css::uno::Sequence<css::datatransfer::DataFlavor> SAL_CALL getTransferDataFlavors() override {
    css::uno::Sequence<css::datatransfer::DataFlavor> flavors(static_cast<sal_Int32>(FOffers.size()));
    for (std::size_t i = 0; i < FOffers.size(); ++i) flavors.getArray()[i] = FOffers[i].first;
    return flavors;
  }
  sal_Bool SAL_CALL isDataFlavorSupported(const css::datatransfer::DataFlavor& flavor) override {
    for (const auto& offer : FOffers)
      if (offer.first.MimeType == flavor.MimeType) return true;
    return false;
  }

private:
  std::vector<std::pair<css::datatransfer::DataFlavor, css::uno::Any>> FOffers;
};
}  // namespace

void TOfficeSandbox::Paste(int book, int column, const std::vector<std::pair<std::string, std::string>>& formats) const {
  return Reported([&] {
    Reference<css::uno::XComponentContext> context = OfficeContext();
    Reference<css::frame::XModel> model(OpenWorkbooks().at(static_cast<std::size_t>(book)), UNO_QUERY_THROW);
    Reference<css::frame::XController> view = model->getCurrentController();
    // The paste command acts on the view's selection, so the target cell in row 0 is selected
    // first.
    Reference<css::view::XSelectionSupplier>(view, UNO_QUERY_THROW)
        ->select(css::uno::Any(FirstSheet(book)->getCellByPosition(column, 0)));
    // The reference count owns the new object. It lives in this process, and the office calls back
    // into it over the connection to fetch the data.
    css::datatransfer::clipboard::SystemClipboard::create(context)->setContents(new TOffered(formats), {});
    css::frame::DispatchHelper::create(context)->executeDispatch(
        Reference<css::frame::XDispatchProvider>(view->getFrame(), UNO_QUERY_THROW), ".uno:Paste", "", 0, {});
  });
}

double TOfficeSandbox::TimeOneRangeWrite(const std::vector<std::vector<std::string>>& rows) const {
  return Reported([&] {
    // Hidden keeps the scratch workbook from opening a window.
    css::uno::Sequence<css::beans::PropertyValue> hidden(1);
    hidden.getArray()[0].Name = "Hidden";
    hidden.getArray()[0].Value <<= true;
    Reference<css::lang::XComponent> document =
        OfficeDesktop()->loadComponentFromURL("private:factory/scalc", "_blank", 0, hidden);
    Reference<css::container::XIndexAccess> sheets(
        Reference<css::sheet::XSpreadsheetDocument>(document, UNO_QUERY_THROW)->getSheets(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(0), UNO_QUERY_THROW);
    // All values are converted before the clock starts, so the time covers fetching the range and
    // writing it, not building the data.
    css::uno::Sequence<css::uno::Sequence<css::uno::Any>> values(static_cast<sal_Int32>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      css::uno::Sequence<css::uno::Any> row(static_cast<sal_Int32>(rows[r].size()));
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        double number = 0;
        // The decimal separator is a comma here, whatever locale the sandbox was given.
        if (ReadPlainNumber(rows[r][c], ",", number))
          row.getArray()[c] <<= number;
        else
          row.getArray()[c] <<= rtl::OUString::fromUtf8(rows[r][c].c_str());
      }
      values.getArray()[r] = row;
    }
    const auto start = std::chrono::steady_clock::now();
    // The corners are inclusive: three rows of two cells make the range from (0, 0) to column 1,
    // row 2. setDataArray needs data of exactly that shape, so each row must be as long as the
    // first.
    Reference<css::sheet::XCellRangeData>(
        sheet->getCellRangeByPosition(0, 0, static_cast<sal_Int32>(rows.at(0).size()) - 1,
                                      static_cast<sal_Int32>(rows.size()) - 1),
        UNO_QUERY_THROW)
        ->setDataArray(values);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Closed after the time is taken, so that the scratch workbook does not count among the open
    // ones.
    document->dispose();
    return seconds;
  });
}

std::vector<TCellRead> TOfficeSandbox::ReadFirstSheet(int book, int rows, int columns) const {
  return Reported([&] {
    Reference<css::sheet::XSpreadsheet> sheet = FirstSheet(book);
    std::vector<TCellRead> cells;
    // Row by row: the cell at row r and column c ends up at index r * columns + c.
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        Reference<css::table::XCell> cell = sheet->getCellByPosition(c, r);
        TCellRead read;
        // A formula cell has a type of its own, so =1+1 reads as not a number although its Value
        // is 2.
        read.IsNumber = cell->getType() == css::table::CellContentType_VALUE;
        read.Value = cell->getValue();
        read.Text = ToUtf8(Reference<css::text::XTextRange>(cell, UNO_QUERY_THROW)->getString());
        cells.push_back(read);
      }
    }
    return cells;
  });
}
