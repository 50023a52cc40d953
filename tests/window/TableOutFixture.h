// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window over the scripted capture module as the tests of the table's
// ways out drive it: ticks recorded on the hand-moved clock with the input
// heard, "Enregistrer le tableau…" clicked for real and its chooser
// answered, and a CSV reader to read the file back.

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "tests/window/ExportFixture.h"

class TableOutTest : private TFreshScript, public WindowTest {
protected:
  // A block of no channel: the input is heard.
  void Hear() { fm->CaptureData(0, 0, nullptr); }
  // The scripted device's ring holds a sine on bin 10, 430.66 Hz, in both
  // channels; each call moves its read position on by a block of 1024
  // frames, which the next poll delivers.
  void DeliverOneBlock() {
    if (FPosition == 0) {
      std::vector<unsigned char>& ring = Script().Ring;
      for (std::size_t at = 0; at + 1 < ring.size(); at += 2) {
        const double frame = static_cast<double>(at / 4);
        const auto bits = static_cast<uint16_t>(
            static_cast<int16_t>(std::lround(8000 * std::sin(2 * std::numbers::pi * 10 * frame / 1024))));
        ring[at] = static_cast<unsigned char>(bits & 0xff);
        ring[at + 1] = static_cast<unsigned char>(bits >> 8);
      }
    }
    FPosition += 4096;
    Script().Positions = {FPosition};
  }
  static bool Shown(const QWidget* w) { return !w->isHidden(); }
  std::pair<std::string, std::string> Row(int row) const {
    return {fm->grill->Cells(0, row).toStdString(), fm->grill->Cells(1, row).toStdString()};
  }
  void TickBox(QCheckBox* box) { Click(box, QPoint(6, box->height() / 2)); }
  void StartRecording() {
    Hear();
    ASSERT_FALSE(fm->comstart->Down());
    Click(fm->comstart);
  }
  // One tick a second, MainFrequency at each of `frequencies`.
  void Record(const std::vector<float>& frequencies) {
    for (float f : frequencies) {
      Hear();
      MainFrequency = f;
      Tick(1);
    }
  }
  // A recording of three ticks, stopped: the strongest bin at `first`, then
  // "Valeurs précises" without a tone (a dash), then the strongest bin at
  // `last`.
  void RecordThreeTicksWithADash(float first, float last) {
    StartRecording();
    Record({first});
    TickBox(fm->precchk);
    Record({0});
    TickBox(fm->precchk);
    Record({last});
    Click(fm->comstart);
  }
  // Clicks "Enregistrer le tableau…" and answers its chooser with `path`,
  // or gives it up when `path` is empty; a question on the way (whether to
  // replace a file) is answered yes and its text kept in Asked.
  void SaveThroughChooser(const QString& path) {
    bool answered = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* question = qobject_cast<QMessageBox*>(modal)) {
        Asked.push_back(question->text().toStdString());
        for (QAbstractButton* b : question->buttons())
          if (question->buttonRole(b) == QMessageBox::AcceptRole) b->click();
        return;
      }
      auto* chooser = qobject_cast<QFileDialog*>(modal);
      if (answered || !chooser) return;
      answered = true;
      if (path.isEmpty()) {
        chooser->reject();
        return;
      }
      // As a user does: the folder taken, then the name typed into its box.
      // selectFile alone leaves the box as it is once the box has the focus,
      // which on a busy machine it may have before this watch first looks:
      // the proposed name would be saved in the new folder.
      chooser->selectFile(path);
      chooser->findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(path).fileName());
      // As its "Enregistrer" button does, once this watch has returned.
      QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
    });
    watch.start(10);
    fm->PageControl1->setCurrentWidget(fm->TabSheet2);
    Click(fm->comsave);
    EXPECT_TRUE(answered) << "no file chooser came";
  }
  std::vector<std::string> Asked;

private:
  uint32_t FPosition = 0;

public:
  // Names in `dir`, sorted.
  static std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
protected:
  // Records of CSV text: fields split at `separator` outside quotes, quotes
  // doubled inside them, a record per line.
  static std::vector<std::vector<std::string>> ReadCsv(const std::string& text, char separator) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (quoted) {
        if (c != '"') {
          field += c;
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else if (c == '"' && field.empty()) {
        quoted = true;
      } else if (c == separator || c == '\n') {
        record.push_back(std::exchange(field, {}));
        if (c == '\n') records.push_back(std::exchange(record, {}));
      } else {
        field += c;
      }
    }
    if (!field.empty() || !record.empty()) {
      record.push_back(field);
      records.push_back(record);
    }
    return records;
  }
};
