// Tmainform: the program's main window. It holds the top panel (sort order, search, the main
// buttons, the date filter), the entry fields of the current inspection, the record navigator,
// the progress bar and the grid, and the main menu. Its creation probes the program directory
// for write access; its first activation runs the start-up work; "&Quit " asks whether to save.
#pragma once

#include "app/pestfiles.h"
#include "app/recoveryjournal.h"
#include "platform/rtl/DateUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QSpinBox;
class QTimer;
class QVBoxLayout;
class TColorButton;
class TRecovery;
class TDataSource;
class TTarnexBatchMove;
class TTarnexQuery;
class TTarnexTable;
class TVersionInfo;
class TfcProgressBar;
class TwwDBGrid;
class TwwDBNavigator;
class TwwIncrementalSearch;
class TwwKeyCombo;

// Process-wide state of the main window's unit.
extern std::string programdir;    // directory of the program file with its trailing '/'; set at creation
extern bool firsttime;            // true until the start-up work has run once
extern TDateTime startdate;       // date range of the last report or graph
extern TDateTime enddate;

// Texts of the window.
inline constexpr const char* mainformcaption = "DOVORUR Dizu Rividuri - Pre-Release Version ";
inline constexpr const char* probefilename = "ostrelpests.tst";
inline constexpr const char* probefailedmessage =
    "UNABLE TO CONTINUE - the program must be run from a writeable directory.\r"
    "Please check with your systems admistrator.";
inline constexpr const char* savechangesquestion = "Save all changes ?";
// Ends the title while recovered changes are not saved.
inline constexpr const char* recoveredtitle = " - recovered changes not yet saved";

// The eco types of a first start, and the message when there is no pest list file.
inline constexpr std::array<const char*, 5> defaultecotypes = {"Pest", "Incidental", "Indicator", "Nuisance", "Predator"};
inline constexpr const char* nopestlistmessage = "No PEST LIST found. Please see HELP for creating a PEST LIST.";

// One column of the grid: the field it shows, its title and its width in characters.
struct TGridColumn {
  const char* FieldName;
  const char* DisplayLabel;
  int DisplayWidth;
};
inline constexpr std::array<TGridColumn, 10> dbgridcolumns = {{
    {"trapnum", "TRAP #", 8},   {"area", "AREA", 18},    {"location", "LOCATION", 18}, {"inspected", "DATE", 10},
    {"common", "COMMON", 15},   {"latin", "LATIN", 15},  {"count", "CNT", 6},          {"lifestage", "STAGE", 10},
    {"ecotype", "ECO TYPE", 10}, {"notes", "NOTES", 100},
}};

// The columns of the pest list editor's grid, in their order.
inline constexpr std::array<TGridColumn, 4> pestlistgridcolumns = {{
    {"common", "COMMON", 20}, {"ecotype", "ECO TYPE", 10}, {"latin", "LATIN", 20}, {"notes", "NOTES", 100},
}};

// The two captions of the date filter button.
inline constexpr const char* applydatefiltercaption = "Apply Date Filter";
inline constexpr const char* releasefiltercaption = "Release Filter";

class Tmainform : public TForm {
  Q_OBJECT

public:
  explicit Tmainform(QWidget* owner = nullptr);  // owner: optional parent window (not owning)
  ~Tmainform() override;

  // Window events.
  void FormCreate() override;                      // program dir, year window, write probe, tables, caption
  void FormActivate() override;                    // start-up work on the first activation
  void FormCloseQuery(bool& canClose) override;    // the close box asks "Save all changes ?" too

  // Handlers of buttons, menu items and controls.
  virtual void quitbutClick();                     // "&Quit " and "E&xit"
  virtual void addbutClick();                      // "&Add Item" / "&Keep"
  virtual void quickreportbutClick(QObject* sender);  // reports and graph; sender: the button
  virtual void quickreportClick();                 // menu "Quick Report"
  virtual void quickgraphClick();                  // menu "Quck Graph"
  virtual void ColorButton1Click();                // "Edit Pest List"
  virtual void datefilterbutClick();               // "Apply Date Filter" / "Release Filter"
  virtual void sortby1Change();                    // a choice in "Sort data by:"
  virtual void dbgridTitleButtonClick(const QString& fieldName);  // a click on a column title
  virtual void ExporttoCommaSeparatedFile1Click();
  // "&Recover discarded changes...": the newest changes discarded at a start, brought back into
  // the working data after a question saying what they hold.
  virtual void Recoverdiscarded1Click();
  virtual void ImportfromCSF1Click();
  virtual void RemoveItem1Click();
  virtual void HowmanyrecordsdoIhave1Click();
  virtual void EditpestECOTYPElist1Click();
  virtual void LoadSamplePestData1Click();
  virtual void Clearcurrentpestdata1Click();
  virtual void Howtousethisprogram1Click();
  virtual void OpeningScreen1Click();

  // Up and Down in the date and notes fields move to the next and prior record; key is set
  // to 0 when it was used.
  virtual void edateKeyDown(int& key);
  // The progress bar moved: lets the event loop run.
  virtual void progbar1Change();

  // Routines.
  virtual void setuptables();       // creates the working tables and loads the inspection file
  virtual void dostartupstuff();    // the start-up work of the first activation
  // Writes the three data files (after Yes to "Save all changes ?"; nothing when the tables
  // were never set up); raises EInOutError when one of them cannot be written, leaving that
  // file and the ones after it as they were.
  virtual void saveworkingdata();
  // Writes today's date into the probe file of programdir as the data files are saved (a new
  // file renamed over the old one); false when that fails.
  bool writeprobe();
  // Crash recovery, part of the start-up work once the data files are read: offers back the
  // changes of a run that ended without quitting, then records every change from here on.
  void startrecovery();
  // Makes the recorded changes durable (the recovery timer calls it about once a second); the
  // user is told once when they cannot be written, and again only after a write succeeded.
  void recoveryflush();
  // The recovery data of this run, or nullptr when nothing is recorded (not started, or the
  // program directory was not writable).
  TRecovery* recovery() const { return Recovery_.get(); }

  // The data files (formats and rules in pestfiles.h), read and written with the progress bar
  // running and, for the inspection file, the grid's updates suspended. The three with a result
  // catch every error and answer false (lastfileerror() then says why); saveecotypelist raises.
  // Appends the inspection records of the file at `path`.
  virtual bool loadpestfile(const std::string& path);
  // Writes the inspection records on view, in the order on view, to `path`.
  virtual bool sendtofile(const std::string& path);
  // The quit save of the inspection table: sendtofile of every record, whatever the filter.
  bool savepests(const std::string& path);
  // Writes the pest list, in its natural order, to `path` (the pest list's index is cleared).
  virtual bool savepestlist(const std::string& path);
  // Writes the eco type list to `path`.
  virtual void saveecotypelist(const std::string& path);
  // Appends the pest list records of the file at `path` (a header line, then four fields a line).
  void loadpestlist(const std::string& path);
  // Fills the eco type list from the file at `path` (a header line, then one eco type a line).
  void loadecotypelist(const std::string& path);
  // Why the last failed loadpestfile, sendtofile or savepestlist failed; empty after success.
  const std::string& lastfileerror() const { return Pestfiles_.lasterror(); }

  // The date of a date picker, 0 when it shows the empty date; setting 0 shows the empty date.
  static TDateTime pickerdate(const QDateEdit* picker);
  static void setpickerdate(QDateEdit* picker, TDateTime value);
  // Makes `items` the choices of the eco type drop-downs: the entry field, the grid's editor
  // and the pest list editor's grid editor.
  void setecotypechoices(const QStringList& items);
  // The eco types the drop-downs offer.
  const QStringList& ecotypechoices() const { return Ecotypechoices_; }
  // The master list of eco types: the eco type editor's list (the drop-downs' choices while
  // there is no editor).
  QStringList ecotypelist() const;

  // Components; owned.
  TOpenDialog OpenDialog1;              // CSV import file
  TSaveDialog SaveDialog1;              // CSV export file, default extension "csv"
  std::unique_ptr<TVersionInfo> VersionInfo1;  // the program file's version texts; owned

  // The working tables and the data sources the controls follow them through; owned.
  std::unique_ptr<TTarnexTable> pests;           // inspection records, "peststable"
  std::unique_ptr<TTarnexTable> pestlist;        // pest list, "pestlisttable"
  std::unique_ptr<TTarnexTable> rtab;            // report work table, created when first opened
  std::unique_ptr<TDataSource> pestssource;      // on pests: grid, navigator, entry fields
  std::unique_ptr<TDataSource> pestlistsource;   // on pestlist: the pest list editor
  std::unique_ptr<TDataSource> rtabsource;       // on rtab

  // The queries of the reports and of the entry fields' drop-downs, each with its data source;
  // owned. Their statements are set when they are used.
  std::unique_ptr<TTarnexQuery> mq1;             // the detail report's inspections
  std::unique_ptr<TTarnexQuery> rq1;             // the totals, highest first; follows rtabsource
  std::unique_ptr<TTarnexQuery> traplu, traparealu, traplocationlu, latinlu, lifestagelu, commonlu, pestlistlu;
  std::unique_ptr<TDataSource> mq1source, rq1source, traplusource, traparealusource, traplocationlusource,
      latinlusource, lifestagelusource, commonlusource, pestlistlusource;
  std::unique_ptr<TTarnexBatchMove> mbatch1;     // batch move of the window (unused by its handlers)

  // Entry handlers: entering a lookup field (or its grid cell editor) refreshes its drop-down;
  // leaving the common name fills latin name and eco type from the pest list.
  virtual void etrapnumEnter();
  virtual void etrapareaEnter();
  virtual void etraplocationEnter();
  virtual void elatinEnter();
  virtual void elifestageEnter();
  virtual void ecommonEnter();
  virtual void ecommonExit();  // also offers the pest list's spelling of a name typed otherwise
  // The question that offers the pest list's spelling `listed` for the common name `typed`
  // (the same name but for letter case or blanks).
  static QString spellingquestion(const std::string& typed, const std::string& listed);
  // The statement that finds in the pest list table `tablename` the entry of the common name
  // `common` (upper case and trimmed; a quote in it is doubled).
  static std::string pestlistlookup(const std::string& tablename, const std::string& common);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;  // the keys of edate and wwDBEdit1

private:
  // The controls, each with its component name as object name (tests reach them by it); owned
  // by the window (Qt parent).
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File1 = nullptr;
  QMenu* Reports1 = nullptr;
  QMenu* Utilities1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* Recoverdiscarded1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* quickreport = nullptr;
  QAction* quickgraph = nullptr;
  QAction* ExporttoCommaSeparatedFile1 = nullptr;
  QAction* ImportfromCSF1 = nullptr;
  QAction* RemoveItem1 = nullptr;
  QAction* HowmanyrecordsdoIhave1 = nullptr;
  QAction* EditpestECOTYPElist1 = nullptr;
  QAction* LoadSamplePestData1 = nullptr;
  QAction* Clearcurrentpestdata1 = nullptr;
  QAction* Howtousethisprogram1 = nullptr;
  QAction* OpeningScreen1 = nullptr;

  QFrame* Panel1 = nullptr;             // the grey top panel
  QLabel* sortbylabel = nullptr;        // "Sort data by:"
  TwwKeyCombo* sortby1 = nullptr;       // index names of the inspection table
  QLabel* searchlabel = nullptr;        // "Search for:"
  TwwIncrementalSearch* incsearch1 = nullptr;  // incremental search
  TColorButton* quitbut = nullptr;      // "&Quit "
  TColorButton* addbut = nullptr;       // "&Add Item"
  TColorButton* quickreportbut = nullptr;  // "&Quick Report"
  TColorButton* quickgraphbut = nullptr;   // "Quick Graph"
  TColorButton* ColorButton1 = nullptr;    // "Edit Pest List"
  QGroupBox* GroupBox1 = nullptr;       // " Filter date range of displayed records "
  QLabel* egstartlabel = nullptr;       // "Filter by: Start"
  QDateEdit* egstart = nullptr;
  QLabel* egendlabel = nullptr;         // "End"
  QDateEdit* egend = nullptr;
  TColorButton* datefilterbut = nullptr;  // "Apply Date Filter"

  // The entry fields in tab order, and their labels in the same order.
  QDateEdit* edate = nullptr;           // inspected
  QComboBox* etrapnum = nullptr;        // trapnum
  QComboBox* etraparea = nullptr;       // area
  QComboBox* etraplocation = nullptr;   // location
  QComboBox* ecommon = nullptr;         // common
  QComboBox* elatin = nullptr;          // latin
  QSpinBox* ecount = nullptr;           // count
  QComboBox* elifestage = nullptr;      // lifestage
  QComboBox* eecotype = nullptr;        // ecotype
  QLineEdit* wwDBEdit1 = nullptr;       // notes
  std::array<QLabel*, 10> entrylabels{};

  TwwDBNavigator* wwDBNavigator1 = nullptr;
  QLabel* hintlabel = nullptr;          // "Click on the headings to change the sorting order."
  TfcProgressBar* progbar1 = nullptr;   // shown only while a data file is read or written
  TwwDBGrid* dbgrid = nullptr;          // the inspection records

  // The controls, built in steps: the top panel (with the date filter box), the entry area and
  // the navigator row (added to `form`), the grid, and the connections to the handlers.
  void createcontrols();
  QWidget* createtoppanel();
  QWidget* createdatefilter();
  void createentryarea(QVBoxLayout& form);
  void createnavigatorrow(QVBoxLayout& form);
  TwwDBGrid* creategrid();
  void wirecontrols();
  void createmenu();
  void createtables();
  void createqueries();
  // Closes `query`, gives it `statement`, opens it, reads the first column of its rows and
  // closes it again (so that it holds no table open); the drop-down `combo` (when given) then
  // lists them (free text stays).
  QStringList refreshlookup(TTarnexQuery& query, const std::string& statement, QComboBox* combo);
  // Re-opens `commonlu` and gives each pest name it lists the eco type, latin name and notes of
  // its first pest list entry: the rows of the common name's lookup list.
  std::vector<QStringList> commonlookuprows();
  // Binds the entry fields to `pests` and connects their focus changes to the Enter / Exit
  // handlers; releaseentryfields undoes both (the window's end).
  void wireentryfields();
  void releaseentryfields();
  // Closes and drops the working tables (errors are swallowed).
  void dropworkingtables();
  // The look the start-up work gives the window: colour buttons and field heights.
  void applystartupstyle();
  // The first inspection date in the current order from the first (forward) or the last record.
  TDateTime firstdatefrom(bool forward);
  // The user settled the working data at quit (saved it or threw it away): no recovery data stays.
  void endrecovery();
  // Empties the inspection table (Clear, Load sample, Import replacing) and opens it again.
  // When it cannot be emptied the records stay, the table is open again and the error is raised.
  void emptypests();
  // Another copy of the program owns the program directory: the tables refuse changes, the menu
  // items that change data are off, the title says read-only, and the quit saves nothing.
  void openreadonly();
  // Recovered changes are in the working data and in no data file: the title says so until a
  // save writes them.
  void markrecovered(bool recovered);
  // Puts `ecotypes` in the eco type list and its drop-downs.
  void setecotypes(const std::vector<std::string>& ecotypes);
  // The inspection table was emptied (the recovery data is told).
  void pestscleared();
  // A file written at `path` from `table` (of `size` bytes, CRC-32 `crc`) is about to replace
  // the one there: when it is the data file `datafile` of the program directory, the recovery
  // data is told first.
  void recoverysaved(const std::string& path, const char* datafile, TRecoveryTable table, int64_t size, uint32_t crc);
  // The eco type list as the data files hold it.
  std::vector<std::string> ecotypetexts() const;

  QStringList Ecotypechoices_;  // the eco types of the drop-downs
  TPestFiles Pestfiles_;        // reads and writes the data files (its tokenizer's line included)
  std::unique_ptr<TRecovery> Recovery_;  // the recovery data of this run; owned
  QTimer* Recoverytimer_ = nullptr;      // runs recoveryflush; owned by the window (Qt parent)
  bool Recoveryfailing_ = false;         // the last flush failed and the user was told

  bool TablesReady_ = false; // the working tables were set up (the write probe succeeded)
  bool Readonly_ = false;    // another copy owns the directory: nothing is changed or saved here
  bool Startingup_ = false;  // the start-up work is running (a nested activation waits for it)
  bool Quitting_ = false;    // "Save all changes ?" has been answered by the quit button
};

// The one instance, created first by the program body (not owned here).
extern Tmainform* mainform;
