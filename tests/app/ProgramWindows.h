// A program directory of its own and the windows that work on the data (main window, eco type
// editor, pest list editor, pest list report), created in the program's order, for the tests
// of the data flows. Dates are en-US; the dialog service is scripted.
#pragma once

#include "app/ecotypeeditf.h"
#include "app/mainformf.h"
#include "app/pestlisteditf.h"
#include "app/pestprintf.h"
#include "engine/client/TarnexMain.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <vector>

class ProgramWindowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    RunningProgram = Application->ExeName();
    Application->SetExeName(Dir.filePath(QStringLiteral("ostrelpeststandard")));
    FormatSettings() = TFormatSettings::EnUS();
    firsttime = true;
    DialogService().Clear();
  }
  void TearDown() override {
    Close();
    Application->SetExeName(RunningProgram);
    DialogService().Clear();
  }

  // Creates the windows (the main window's creation loads the inspection file); activate: the
  // start-up work of the first activation runs too.
  void Start(bool activate = true) {
    firsttime = true;
    Main = std::make_unique<Tmainform>();
    mainform = Main.get();
    Print = std::make_unique<Tpestprint>();
    pestprint = Print.get();
    Ecotypes = std::make_unique<Tecotypeedit>();
    ecotypeedit = Ecotypes.get();
    PestList = std::make_unique<Tpestlistedit>();
    pestlistedit = PestList.get();
    for (TForm* f : std::vector<TForm*>{Main.get(), Print.get(), Ecotypes.get(), PestList.get()}) f->AfterConstruction();
    if (activate) {
      Main->FormActivate();
      firsttime = false;
    }
  }
  // Destroys the windows as the program's end does.
  void Close() {
    pestlistedit = nullptr;
    ecotypeedit = nullptr;
    pestprint = nullptr;
    PestList.reset();
    Ecotypes.reset();
    Print.reset();
    Main.reset();
  }

  std::string PathOf(const QString& name) const { return QFile::encodeName(Dir.filePath(name)).toStdString(); }
  void Put(const QString& name, const std::string& bytes) const {
    QFile f(Dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  std::string Get(const QString& name) const {
    QFile f(Dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
  }
  std::vector<QString> ShownTexts() const {
    std::vector<QString> texts;
    for (const TDialogRecord& r : DialogService().Shown()) texts.push_back(r.Text);
    return texts;
  }
  // How many of the shown dialogs' texts start with `opening`.
  int ShownStartingWith(const char* opening) const {
    const std::vector<QString> shown = ShownTexts();
    return static_cast<int>(std::count_if(shown.begin(), shown.end(), [&](const QString& text) {
      return text.startsWith(QString::fromLatin1(opening));
    }));
  }
  // Moves `table` onto the record whose `field` reads `value` (fails the test when none does).
  static void Find(TTarnexTable& table, const char* field, const std::string& value) {
    for (table.First(); !table.Eof(); table.Next())
      if (table.FieldByName(field).AsString() == value) return;
    FAIL() << "no record with " << field << " = " << value;
  }
  // Writes each (field, text) pair into the current record of `table`.
  static void SetFields(TTarnexTable& table, const std::vector<std::pair<const char*, std::string>>& values) {
    for (const auto& [field, value] : values) table.FieldByName(field).SetAsString(value);
  }

  // The inspection records as the table shows them, in the current order: each field's text.
  std::vector<std::vector<std::string>> Pests() const { return Rows(*Main->pests); }
  std::vector<std::string> Column(const char* field) const {
    std::vector<std::string> values;
    TTarnexTable& t = *Main->pests;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field).AsString());
    return values;
  }
  static std::vector<std::vector<std::string>> Rows(TTarnexTable& t) {
    std::vector<std::vector<std::string>> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::vector<std::string> row;
      for (int32_t i = 0; i < t.FieldCount(); ++i) row.push_back(t.Fields()[i].AsString());
      rows.push_back(row);
    }
    return rows;
  }

  QTemporaryDir Dir;
  QString RunningProgram;
  std::unique_ptr<Tmainform> Main;
  std::unique_ptr<Tpestprint> Print;
  std::unique_ptr<Tecotypeedit> Ecotypes;
  std::unique_ptr<Tpestlistedit> PestList;
};

// An inspection file: the header and the given lines, CRLF.
inline std::string InspectionFile(const std::vector<std::string>& lines) {
  std::string text = std::string(pestsheader) + "\r\n";
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}
