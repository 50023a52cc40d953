// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's input chooser: "Entrée :" and a box listing the capture
// module's inputs by their names (SoundInputs, window/InputWatch.h for the
// capture), the one measured shown. It stands in the tabs' row, between the
// tabs and the pitch, where the window has nothing else, as wide as that
// room allows. Choosing an input moves capture to it at once. The list is
// read on a thread of its own (listing can wait on a sound server): when
// the window opens and each time the box is opened, and it is put in when
// it comes; an input chosen that has left the list stays in the box, said
// lost by the watch, until another is chosen.
//
//   LayOutInputChooser(Form);                       // MainLayout
//   TInputChooser chooser(*Form.cominput, watch);   // once the watch exists

#include <QComboBox>
#include <functional>
#include <memory>
#include <vector>

#include "capture/SoundInputs.h"

class QTabWidget;
class QWidget;
class TfmMain;
class TInputWatch;

// The box; it tells when it is about to open.
class TInputBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  void SetOnOpening(std::function<void()> Handler) { FOnOpening = std::move(Handler); }
  void showPopup() override;

private:
  std::function<void()> FOnOpening;
};

// Makes Form.Label5 and Form.cominput in the row of Form.PageControl1's tabs.
void LayOutInputChooser(TfmMain& Form);

class TInputChooser {
public:
  // The watch must outlive the chooser.
  TInputChooser(TInputBox& Box, TInputWatch& Watch);
  ~TInputChooser();
  TInputChooser(const TInputChooser&) = delete;
  TInputChooser& operator=(const TInputChooser&) = delete;

  // Reads the list again; it comes later, on the GUI thread.
  void Refresh();

private:
  struct TPost;
  void Listed(std::vector<TSoundInput> Inputs);
  void Chosen(int Index);

  TInputBox& FBox;
  TInputWatch& FWatch;
  std::vector<TSoundInput> FInputs;  // the box's items, in order
  std::shared_ptr<TPost> FPost;
  bool FListing = false;
};
