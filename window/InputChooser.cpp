// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/InputChooser.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "window/Guarded.h"
#include "window/InputWatch.h"
#include "window/Main.h"

namespace {

// Offers the sound inputs in a box beside the tabs and passes the user's choice to the input
// watch. Opening the box starts a listing on a detached thread, which queues its result to the
// box's thread; there the list is refilled if it changed and the current input selected. Thread
// and chooser share a small locked record whose pointer the chooser clears when it goes, so a late
// listing is dropped.
constexpr int Gap = 12;        // from the tabs and from the pitch
constexpr int Widest = 340;    // room enough for a long description

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Keeps the chooser's row between the last tab and the corner's pitch, as
// high as the tabs: those move when the tab widget lays them out.
class TTabRowPlace : public QObject {
public:
  TTabRowPlace(QWidget& Row, QTabWidget& Tabs) : QObject(&Row), FRow(Row), FTabs(Tabs) {
    Tabs.tabBar()->installEventFilter(this);
    // The corner widget has to be set before this runs, or its moves go unseen.
    if (QWidget* corner = Tabs.cornerWidget(Qt::TopRightCorner)) corner->installEventFilter(this);
    Tabs.installEventFilter(this);
    Place();
  }

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Move || Event->type() == QEvent::Resize || Event->type() == QEvent::Show) Place();
    // Only observes: the watched widgets still get their events.
    return false;
  }

private:
  void Place() {
    const QRect tabs = FTabs.tabBar()->geometry();
    const QWidget* corner = FTabs.cornerWidget(Qt::TopRightCorner);
    const int left = tabs.right() + 1 + Gap;
    const int right = (corner ? corner->x() : FTabs.width()) - Gap;
    // Room of 200 pixels gives a row of 200, room of 500 one of 340, and a corner that overlaps
    // the tabs a width of 0 instead of a negative one.
    const QRect place(left, tabs.top(), std::clamp(right - left, 0, Widest), tabs.height());
    if (FRow.geometry() != place) FRow.setGeometry(place);
  }

  QWidget& FRow;
  QTabWidget& FTabs;
};

}  // namespace

void TInputBox::showPopup() {
  // Refresh only starts a listing, so the popup opens at once with the entries it has, and the new
  // ones follow.
  if (FOnOpening) FOnOpening();
  QComboBox::showPopup();
}

void LayOutInputChooser(TfmMain& Form) {
  auto* row = new QWidget(Form.PageControl1);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 1, 0, 1);
  layout->setSpacing(4);
  Form.Label5 = new QLabel("&Entrée :", row);
  Form.cominput = new TInputBox(row);
  Form.cominput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Form.cominput->setMinimumContentsLength(8);
  Form.cominput->setToolTip("L'entrée son mesurée, parmi celles du serveur de son et des cartes son");
  Form.Label5->setBuddy(Form.cominput);
  layout->addWidget(Form.Label5);
  layout->addWidget(Form.cominput, 1);
  // The row is its parent and deletes it.
  new TTabRowPlace(*row, *Form.PageControl1);
}

// What the listing thread hands back: the chooser, while it lives.
struct TInputChooser::TPost {
  std::mutex Lock;
  TInputChooser* Chooser;
};

TInputChooser::TInputChooser(TInputBox& Box, TInputWatch& Watch)
    : FBox(Box), FWatch(Watch), FPost(std::make_shared<TPost>()) {
  FPost->Chooser = this;
  Box.SetOnOpening([this] { Refresh(); });
  QObject::connect(&Box, &QComboBox::activated, &Box, [this](int index) { Guarded([&] { Chosen(index); }); });
  Refresh();
}

TInputChooser::~TInputChooser() {
  // Waits for a listing thread that is just posting, since that thread reaches the box through the
  // chooser.
  std::lock_guard lock(FPost->Lock);
  FPost->Chooser = nullptr;
}

void TInputChooser::Refresh() {
  if (FListing) return;  // the list on its way will do
  FListing = true;
  try {
    // The copy of the shared pointer keeps the lock alive for the thread even after the chooser
    // has gone.
    std::thread([post = FPost] {
      std::vector<TSoundInput> inputs;
      try {
        inputs = SoundInputs();
      } catch (const std::exception&) {
        // No module, or no memory: no input to offer.
      }
      // Held until the call is queued, so the chooser cannot go between the test and the use of
      // its box.
      std::lock_guard lock(post->Lock);
      if (!post->Chooser) return;
      // Delivered unless the box has gone, and the chooser with it.
      QMetaObject::invokeMethod(
          &post->Chooser->FBox,
          [post, inputs = std::move(inputs)]() mutable {
            TInputChooser* chooser;
            {
              // The chooser may have gone while the call waited in the queue, so it is looked up
              // again. The lock is released before Listed runs.
              std::lock_guard still(post->Lock);
              chooser = post->Chooser;
            }
            if (chooser) chooser->Listed(std::move(inputs));
          },
          Qt::QueuedConnection);
    }).detach();
  } catch (const std::system_error&) {
    FListing = false;  // no thread now; the next opening tries again
  }
}

void TInputChooser::Listed(std::vector<TSoundInput> Inputs) {
  FListing = false;
  const GUID* chosen = FWatch.Input();
  // Without an explicit choice, the input marked as default counts as the chosen one.
  const auto isChosen = [&](const TSoundInput& i) { return chosen ? SameGuid(i.Guid, *chosen) : i.Default; };
  // A chosen input that is no longer listed, such as an unplugged card, keeps its former entry at
  // the end, so the box can still show it.
  if (chosen && std::none_of(Inputs.begin(), Inputs.end(), isChosen)) {
    const auto before = std::find_if(FInputs.begin(), FInputs.end(), isChosen);
    if (before != FInputs.end()) Inputs.push_back(*before);
  }
  const auto same = [](const TSoundInput& a, const TSoundInput& b) {
    return SameGuid(a.Guid, b.Guid) && a.Name == b.Name;
  };
  // An unchanged list is not refilled, which would disturb an open popup.
  if (!std::equal(Inputs.begin(), Inputs.end(), FInputs.begin(), FInputs.end(), same)) {
    FInputs = std::move(Inputs);
    const QSignalBlocker quiet(FBox);
    FBox.clear();
    for (const TSoundInput& input : FInputs) FBox.addItem(QString::fromStdString(input.Name));
  }
  const auto at = std::find_if(FInputs.begin(), FInputs.end(), isChosen);
  const QSignalBlocker quiet(FBox);
  // An index of -1 leaves the box without a selection when no entry matches.
  FBox.setCurrentIndex(at == FInputs.end() ? -1 : static_cast<int>(at - FInputs.begin()));
}

void TInputChooser::Chosen(int Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= FInputs.size()) return;
  const TSoundInput& input = FInputs[static_cast<std::size_t>(Index)];
  const GUID* now = FWatch.Input();
  // Picking the input already in use, or the default while none is chosen, does not reach the
  // watch.
  if (now ? SameGuid(*now, input.Guid) : input.Default) return;
  FWatch.Choose(&input.Guid);
}
