// riviz-designer run as a program under Qt's offscreen platform on a fresh tree: the sheet's tabs and the browser drawn, and what applying the pages writes to the stored-properties file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <fstream>
#include <string>
#include <vector>

#include "platform/property_bag.h"
#include "tests/riviz/cli_tree.h"

namespace riviz::testing {
namespace {

// Runs the program with command-line options and judges it from outside: exit status, output,
// screenshots and the stored-properties file. Most tests begin with NewFile, which has the program
// itself write a fresh file, and then run it again with the options under test. Stored reads
// single properties back through PropertyBag, while ReadAll takes the raw bytes to prove that a
// file stayed the same. Each run is separate, so state passes from one to the next through the
// file alone.
class DesignerTest : public CliTree {
 protected:
  // The platform is set before the base class prepares its tree, so any program started from then
  // on inherits it and needs no display.
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CliTree::SetUp();
  }

  // The file's stored text property, or "(none)".
  static std::string Stored(const std::string& file, const char* name) {
    PropertyBag bag;
    std::string error;
    // The error becomes part of the returned text, so a failed comparison shows why the file could
    // not be read.
    if (!bag.LoadFromFile(file, &error)) return "(unreadable: " + error + ")";
    const Variant* value = bag.Find(name);
    // An empty stored text comes back as "", which keeps it apart from a property that is not
    // there.
    return value ? std::string(value->bstr_view()) : "(none)";
  }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A fresh stored-properties file: the control at the client's default place.
  std::string NewFile() {
    const std::string file = dir_.File("control.properties");
    const RivizOutcome made = Riviz({file, "--new", "--apply"});
    EXPECT_EQ(made.status, 0) << made.err;
    return file;
  }

  // How many colours a picture holds: a blank one holds one or two.
  static int Colours(const QImage& image) {
    QSet<QRgb> seen;
    // Looks at every second pixel in both directions, a quarter of the picture. The result is a
    // lower bound, which is enough for a "more than" check.
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    }
    return static_cast<int>(seen.size());
  }
};

TEST_F(DesignerTest, NewFileHoldsTheDefaultPlaceAndNoFilters) {
  const std::string file = NewFile();
  EXPECT_EQ(Stored(file, "FullName"), kOrg);
  // The property is present and empty, not missing.
  EXPECT_EQ(Stored(file, "Filters"), "");
}

TEST_F(DesignerTest, EveryTabAndTheBrowserDrawSomething) {
  const std::string file = NewFile();
  QSize sheet_size;
  for (int tab = 0; tab < 4; ++tab) {
    SCOPED_TRACE("tab " + std::to_string(tab));
    const std::string png = dir_.File("tab" + std::to_string(tab) + ".png");
    const RivizOutcome shot = Riviz({file, "--tab", std::to_string(tab), "--screenshot", png});
    ASSERT_EQ(shot.status, 0) << shot.err;
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    // The sheet is as large as its largest page (250 x 110 dialog units) and stays so.
    EXPECT_GE(image.width(), 250);
    EXPECT_GE(image.height(), 110);
    if (tab == 0) sheet_size = image.size();
    // Tab 0 sets the size that the later tabs have to match.
    EXPECT_EQ(image.size(), sheet_size);
    EXPECT_GT(Colours(image), 16);
  }
  const std::string png = dir_.File("browser.png");
  // Browsing starts from a place in the directory and takes no properties file.
  const RivizOutcome shot = Riviz({"--browse", kSales, "--screenshot", png});
  ASSERT_EQ(shot.status, 0) << shot.err;
  const QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(960, 560));
  EXPECT_GT(Colours(image), 16);
}

TEST_F(DesignerTest, ApplyingTheTreePageStoresTheChosenPlace) {
  const std::string file = NewFile();
  struct Case {
    const char* path;
    std::string full_name;
  };
  // The cases share one file, so each run must replace the place stored by the one before. The
  // option names a place with slashes from the tree downwards, and the stored name uses
  // backslashes. Choosing the tree itself stores its [Root].
  const Case cases[] = {
      {"ACME/O=Acme/OU=Sales/OU=East", std::string(kSales) + "\\OU=East"},
      {"ACME", "KTR:\\\\ACME\\[Root]"},
      {"ACME/O=Acme", kOrg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const RivizOutcome applied = Riviz({file, "--select-tree", c.path, "--apply"});
    ASSERT_EQ(applied.status, 0) << applied.err;
    EXPECT_EQ(Stored(file, "FullName"), c.full_name);
    EXPECT_EQ(Stored(file, "Filters"), "");
  }
}

TEST_F(DesignerTest, ApplyingTheFiltersPageStoresTheSelectionInListOrder) {
  const std::string file = NewFile();
  const RivizOutcome applied =
      Riviz({file, "--select-filters", "User,Organizational Unit", "--apply"});
  ASSERT_EQ(applied.status, 0) << applied.err;
  // Given as User first, stored with Organizational Unit first: the list's order decides, not the
  // order of the argument.
  EXPECT_EQ(Stored(file, "Filters"), "Organizational Unit,User");
  EXPECT_EQ(Stored(file, "FullName"), kOrg);

  // Opened again, the page shows that selection, and choosing the tree keeps it.
  const RivizOutcome again = Riviz({file, "--select-tree", "ACME/O=Acme/OU=Sales", "--apply"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Stored(file, "Filters"), "Organizational Unit,User");
  EXPECT_EQ(Stored(file, "FullName"), kSales);
}

TEST_F(DesignerTest, FailuresChangeNothingAndSaySo) {
  const std::string file = NewFile();
  const std::string before = ReadAll(file);
  // The third line does not fit the format, so loading has to fail before anything is applied.
  const std::string malformed = WriteFile("bad.properties", "RiVizProperties 1\nversion 1\nxx\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 1 goes with a name that is not found or a file that cannot be loaded, status 2 with a
  // misused option. The last column is a piece of the message that must point to the cause.
  const Case cases[] = {
      {{file, "--select-filters", "User,No Such Layout", "--apply"}, 1, "No Such Layout"},
      {{file, "--select-tree", "ACME/O=Acme/OU=Nowhere", "--apply"}, 1, "OU=Nowhere"},
      {{file, "--tab", "4", "--apply"}, 2, "tabs 0 to 3"},
      {{file, "--tab", "x"}, 2, "--tab"},
      {{malformed, "--apply"}, 1, "bad.properties"},
      {{dir_.File("missing.properties"), "--apply"}, 1, "missing.properties"},
      {{"--browse", "--apply"}, 2, "--browse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RivizOutcome run = Riviz(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // Compared after each run, so even a failed apply may not rewrite the file with equal values
    // in another form.
    EXPECT_EQ(ReadAll(file), before);
  }
  EXPECT_EQ(ReadAll(malformed), "RiVizProperties 1\nversion 1\nxx\n");
}

TEST_F(DesignerTest, BrowserSearchRunsAsynchronouslyAndReportsWhatItFound) {
  // The search runs asynchronously, yet its results are expected in the output of the finished
  // run, so the program must not exit before they arrive.
  const RivizOutcome found = Riviz({"--browse", kSales, "--search", "*"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find(kPat), std::string::npos) << found.out;
  EXPECT_NE(found.out.find(kLee), std::string::npos) << found.out;
  // The search begins at the browsed place, and this entry must not be among its results.
  EXPECT_EQ(found.out.find("CN=Admin"), std::string::npos) << found.out;
}

}  // namespace
}  // namespace riviz::testing
