// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace {

// Not Qt's application display name: the desktop platforms append that to
// the title of every window.
QString& ApplicationTitle() {
  // Built on first use and shared by the static Title and SetTitle, so the title needs no
  // TApplication to exist.
  static QString title;
  return title;
}

void ShowBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, TApplication::Title(), text, QMessageBox::Ok);
  box.exec();
}

}  // namespace

QString AboutText() {
  return QStringLiteral(
      "<p><b>Pelorin</b> " PELORIN_VERSION "</p>"
      "<p>Fréquencemètre audio en temps réel : le spectre de l'entrée son, sa fréquence principale, "
      "et son enregistrement dans le temps.</p>"
      "<p>Logiciel libre sous licence GPL-3.0-or-later (GNU General Public License, version 3 ou "
      "ultérieure), sans aucune garantie.</p>"
      "<p><a href=\"" PELORIN_HOMEPAGE "\">" PELORIN_HOMEPAGE "</a></p>");
}

void ShowAboutBox(QWidget& Window) {
  // On the heap because open() returns while the box is still showing; closing it deletes it, and
  // so does destroying Window, its parent.
  auto* box = new QMessageBox(QMessageBox::Information, "À propos de Pelorin", AboutText(), QMessageBox::Ok, &Window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::RichText);
  box->setTextInteractionFlags(Qt::TextBrowserInteraction);
  const QIcon icon = QGuiApplication::windowIcon();
  // With no window icon set, the box keeps its standard information icon.
  if (!icon.isNull()) box->setIconPixmap(icon.pixmap(64, 64));
  box->open();
}

void ShowErrorBox(const std::exception& e) {
  // Copied now, because e may be gone by the time a queued call runs.
  const QString text = QString::fromUtf8(e.what());
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object there is no GUI thread to show a box on, so the report is
  // dropped.
  if (app == nullptr) return;
  // Widgets belong to the GUI thread: there the caller waits until the box is closed, while any
  // other thread queues the text and goes on.
  if (QThread::currentThread() == app->thread())
    ShowBox(text);
  else
    QMetaObject::invokeMethod(app, [text] { ShowBox(text); }, Qt::QueuedConnection);
}

// The reporter being replaced is kept in FReporter, which restores it on destruction.
TApplication::TApplication() : FReporter{SetExceptionReporter(&ShowErrorBox)} {
  // Debian's qt6-translations-l10n; without it, or for a language it lacks, Qt speaks English.
  if (FQtTexts.load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&FQtTexts);
}

QString TApplication::Title() { return ApplicationTitle(); }

void TApplication::SetTitle(const QString& Value) { ApplicationTitle() = Value; }
