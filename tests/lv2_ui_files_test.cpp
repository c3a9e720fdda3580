// The window's own file chooser, for hosts without a file dialog: a folder's listing, a panel
// that steps through folders and chooses a file, and the message that sends the file's path to
// the plug-in as the host's dialog would.
#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lv2/synth_plugin.h"
#include "lv2/ui/file_list.h"
#include "lv2/ui/file_panel.h"
#include "lv2/ui/instrument_view.h"
#include "lv2/ui/path_message.h"
#include "tests/view_pixels.h"

namespace {

namespace fs = std::filesystem;

// A folder of tunings, maps, other files and subfolders, removed at the end.
class TuningFolder {
 public:
  // mkdtemp writes the unique name over the six X's of its argument, so the pattern has to be a
  // writable string and not a literal.
  TuningFolder() {
    std::string pattern = (fs::temp_directory_path() / "morvenda-files-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // A.SCL is to be listed despite its capitals; notes.txt, the hidden file and the file named
    // just scl, without a dot, are to be left out.
    for (const char* name : {"b.scl", "A.SCL", "map.kbm", "notes.txt", ".hidden.scl", "scl"}) Touch(name);
    fs::create_directories(root_ / "sub" / "deep");
    fs::create_directories(root_ / "other");
    // This comes after the folders are made, because an ofstream creates a file but no missing
    // folder above it.
    Touch("sub/inner.scl");
  }
  ~TuningFolder() { fs::remove_all(root_); }
  void Touch(const std::string& name) const { std::ofstream(root_ / name) << "! a tuning\n"; }
  // An empty name returns the root as it is: joining an empty path would add a trailing slash, and
  // the comparisons with FileList::Folder() would fail.
  std::string Path(const std::string& name = "") const {
    return name.empty() ? root_.string() : (root_ / name).string();
  }

 private:
  fs::path root_;
};

// t<n>.scl; appended, since GCC 12 warns wrongly of "t" + std::string.
std::string Numbered(size_t n) { return std::string("t").append(std::to_string(n)).append(".scl"); }

// A slash marks each folder, so that one comparison checks the names, their order and which
// entries are folders.
std::vector<std::string> Names(const FileList& list) {
  std::vector<std::string> names;
  for (const auto& e : list.Entries()) {
    names.push_back(e.name);
    if (e.folder) names.back() += '/';
  }
  return names;
}

}  // namespace

TEST(FileList, ListsTheFoldersThenTheFilesOfOneExtension) {
  TuningFolder folder;
  struct ListCase {
    const char* extension;
    std::vector<std::string> expected;
  };
  // Only the direct children count: sub/deep and sub/inner.scl appear in neither listing.
  const ListCase cases[] = {
      {".scl", {"../", "other/", "sub/", "A.SCL", "b.scl"}},
      {".kbm", {"../", "other/", "sub/", "map.kbm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    FileList list;
    list.Read(folder.Path(), c.extension);
    EXPECT_EQ(list.Folder(), folder.Path());
    EXPECT_EQ(Names(list), c.expected);
    EXPECT_EQ(list.Message(), "");
  }
}

TEST(FileList, StepsIntoFoldersAndOutAndChoosesAFile) {
  TuningFolder folder;
  FileList list;
  // The dots and the trailing slash must be resolved away: /./sub/../ after the folder's path
  // names the folder itself.
  list.Read(folder.Path() + "/./sub/../", ".scl");
  EXPECT_EQ(list.Folder(), folder.Path());
  // Entry 2 of ../ other/ sub/ A.SCL b.scl. Choosing a folder returns an empty string and reads
  // that folder into the same list; choosing a file returns its full path.
  EXPECT_EQ(list.Choose(2), "");  // sub/
  EXPECT_EQ(list.Folder(), folder.Path("sub"));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"../", "deep/", "inner.scl"}));
  EXPECT_EQ(list.Choose(2), folder.Path("sub/inner.scl"));
  // An index past the end returns an empty string too, but moves nowhere: the step out below still
  // starts from sub.
  EXPECT_EQ(list.Choose(99), "");
  EXPECT_EQ(list.Choose(0), "");  // ..
  EXPECT_EQ(list.Folder(), folder.Path());
}

TEST(FileList, SaysWhyAFolderCannotBeReadAndKeepsTheWayOut) {
  TuningFolder folder;
  const std::string missing = folder.Path("missing");
  const std::string file = folder.Path("b.scl");
  // Two ways to fail: a path that does not exist, and one that exists but is a file.
  for (const std::string& path : {missing, file}) {
    SCOPED_TRACE(path);
    FileList list;
    list.Read(path, ".scl");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"../"}));
    // rfind from position 0 tests the beginning alone, since the reason after the colon is the
    // system's own wording.
    EXPECT_EQ(list.Message().rfind("cannot read " + path + ": ", 0), 0u) << list.Message();
    // The list keeps the unreadable path as its place, so one step out of it reaches the parent,
    // which can be read.
    EXPECT_EQ(list.Choose(0), "");
    EXPECT_EQ(list.Folder(), folder.Path());
  }
  // Not an absolute path, or longer than any path: the root, which has no "..".
  std::string tooLong(FileList::kMaxPath + 1, 'a');
  tooLong[0] = '/';
  for (const std::string& path : {std::string("relative"), std::string(), tooLong}) {
    FileList list;
    list.Read(path, ".scl");
    EXPECT_EQ(list.Folder(), "/");
    ASSERT_FALSE(list.Entries().empty());
    EXPECT_NE(list.Entries()[0].name, "..");
  }
}

TEST(FileList, ShowsAtMostItsBoundOfEntries) {
  TuningFolder folder;
  // The 200 files beyond the bound make sure that the listing is cut, whatever else the folder
  // holds.
  for (size_t i = 0; i < FileList::kMaxEntries + 200; ++i) folder.Touch(Numbered(i));
  FileList list;
  list.Read(folder.Path(), ".scl");
  EXPECT_EQ(list.Entries().size(), FileList::kMaxEntries + 1);  // and ".."
  EXPECT_EQ(list.Message(), "showing the first 1000 entries");
}

namespace {

// The view as a host without a file dialog has it, with $HOME at the folder.
class ChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    // The value is copied before setenv, which may invalidate the pointer from getenv. The flag
    // keeps a HOME that was not set apart from one that was empty.
    const char* home = std::getenv("HOME");
    if (home != nullptr) savedHome_ = home;
    hadHome_ = home != nullptr;
    setenv("HOME", folder_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (hadHome_) {
      setenv("HOME", savedHome_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  // Button 0 is the scale's and button 1 the keyboard map's. The press lands 4 units inside the
  // button's corner, and each press carries a time 1000 later than the one before.
  void PressButton(InstrumentView& view, int button) {
    using V = InstrumentView;
    view.Press(V::kFileButtonX + button * (V::kFileButtonWidth + V::kFileButtonGap) + 4.0, V::kPresetY + 4.0,
               false, time_ += 1000);
    view.Release();
  }
  // The row is counted from the top of the visible list, so it equals the entry's index only while
  // the list is not scrolled.
  void PressRow(InstrumentView& view, int row) {
    view.Press(FilePanel::kX + 20.0, FilePanel::kListY + row * FilePanel::kRowHeight + 4.0, false, time_ += 1000);
    view.Release();
  }
  // The panel's area of the drawn view.
  static std::vector<uint32_t> PanelPixels(InstrumentView& view) {
    using P = FilePanel;
    return Area(view, static_cast<int>(P::kX), static_cast<int>(P::kY), static_cast<int>(P::kWidth),
                static_cast<int>(P::kHeight));
  }

  TuningFolder folder_;
  std::string savedHome_;
  bool hadHome_ = false;
  uint32_t time_ = 0;
};

}  // namespace

TEST_F(ChooserTest, AFileButtonOpensTheFolderAndARowChoosesTheFile) {
  struct ChooseCase {
    int button;
    const char* parameter;
    int row;  // in $HOME's listing: ../ other/ sub/ then the files
    const char* file;
  };
  const ChooseCase cases[] = {
      {0, kScalaParameterUri, 4, "b.scl"},
      {1, kKeyboardParameterUri, 3, "map.kbm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    InstrumentView view(48000.0, 1.0, nullptr, nullptr, false);
    // Taken before the button is pressed: it shows both that the panel appears and, at the end,
    // that nothing of it remains.
    const std::vector<uint32_t> closed = PanelPixels(view);
    PressButton(view, c.button);
    EXPECT_EQ(view.TakeFileRequest(), nullptr);  // no host dialog to ask
    EXPECT_GT(Differing(closed, PanelPixels(view)), 2000);
    FilePanel::Choice choice;
    // Opening the panel must not count as a choice; only the press on a file's row makes one.
    EXPECT_FALSE(view.TakeChosenFile(&choice));
    PressRow(view, c.row);
    ASSERT_TRUE(view.TakeChosenFile(&choice));
    EXPECT_STREQ(choice.parameterUri, c.parameter);
    EXPECT_EQ(choice.path, folder_.Path(c.file));
    EXPECT_FALSE(view.TakeChosenFile(&choice));          // taken once
    EXPECT_EQ(Differing(closed, PanelPixels(view)), 0);  // closed again
  }
}

TEST_F(ChooserTest, StepsIntoAFolderAndOpensWhereTheLastFileWasChosen) {
  InstrumentView view(48000.0, 1.0, nullptr, nullptr, false);
  PressButton(view, 0);
  const std::vector<uint32_t> home = PanelPixels(view);
  PressRow(view, 2);  // sub/
  EXPECT_GT(Differing(home, PanelPixels(view)), 100);
  // The rows are now those of sub: ../ deep/ inner.scl, so the same row that held a folder holds a
  // file.
  PressRow(view, 2);  // inner.scl
  FilePanel::Choice choice;
  ASSERT_TRUE(view.TakeChosenFile(&choice));
  EXPECT_EQ(choice.path, folder_.Path("sub/inner.scl"));
  PressButton(view, 0);
  // In $HOME row 2 would be sub/, and pressing it would choose nothing. That a file comes back
  // shows that the panel opened in sub.
  PressRow(view, 2);
  ASSERT_TRUE(view.TakeChosenFile(&choice));
  EXPECT_EQ(choice.path, folder_.Path("sub/inner.scl"));
}

TEST_F(ChooserTest, ScrollsALongListAndAPressOutsideCloses) {
  // From t100 to t139 all numbers have three digits, so the order by name is also the order by
  // number.
  for (int i = 0; i < 40; ++i) folder_.Touch(Numbered(100 + i));
  InstrumentView view(48000.0, 1.0, nullptr, nullptr, false);
  PressButton(view, 0);
  const std::vector<uint32_t> top = PanelPixels(view);
  view.Scroll(0.0, 0.0, 20);
  EXPECT_GT(Differing(top, PanelPixels(view)), 100);
  // Scrolling by 20 puts entry 20, counted from 0, in the top row. Five entries stand before
  // t100.scl, so it is t(100 + 20 - 5) = t115.scl.
  PressRow(view, 0);  // the 21st entry: ../ other/ sub/ A.SCL b.scl t100.scl ...
  FilePanel::Choice choice;
  ASSERT_TRUE(view.TakeChosenFile(&choice));
  EXPECT_EQ(choice.path, folder_.Path("t115.scl"));

  PressButton(view, 0);
  view.Press(2.0, 2.0, false, time_ += 1000);  // outside the panel
  EXPECT_FALSE(view.TakeChosenFile(&choice));
  PressRow(view, 4);  // now a slider's place again, not a file
  EXPECT_FALSE(view.TakeChosenFile(&choice));
}

namespace {

// URIs mapped to their place in a list, as a host's map does.
struct UriList {
  std::vector<std::string> uris;
  // A URI seen before gets its old number and a new one is appended, so the test can map a URI
  // after the message is written and still get the number used in it. Numbers start at 1, since
  // LV2 reserves 0 for no URID.
  static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) {
    auto* list = static_cast<UriList*>(handle);
    for (size_t i = 0; i < list->uris.size(); ++i) {
      if (list->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    list->uris.push_back(uri);
    return static_cast<LV2_URID>(list->uris.size());
  }
};

}  // namespace

TEST(PathMessage, IsThePatchSetOfTheParameterToThePath) {
  UriList uris;
  LV2_URID_Map map{&uris, &UriList::Map};
  // Aligned because the bytes are read back below as LV2 atom structures.
  alignas(LV2_Atom) uint8_t buffer[256];
  const char* path = "/home/someone/tunings/just.scl";
  const uint32_t size = ForgePathSet(buffer, sizeof(buffer), &map, kScalaParameterUri, path);
  ASSERT_GT(size, 0u);
  const auto* object = reinterpret_cast<const LV2_Atom_Object*>(buffer);
  // An atom's size field leaves out its own header, while ForgePathSet returns the length of the
  // whole message.
  EXPECT_EQ(size, sizeof(LV2_Atom) + object->atom.size);
  EXPECT_EQ(object->atom.type, UriList::Map(&uris, LV2_ATOM__Object));
  EXPECT_EQ(object->body.otype, UriList::Map(&uris, LV2_PATCH__Set));
  const LV2_Atom* property = nullptr;
  const LV2_Atom* value = nullptr;
  // The 0 ends the list of keys and pointers. A key that the object lacks leaves its pointer null,
  // which the two assertions below catch before anything is read through it.
  lv2_atom_object_get(object, UriList::Map(&uris, LV2_PATCH__property), &property,
                      UriList::Map(&uris, LV2_PATCH__value), &value, 0);
  ASSERT_NE(property, nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(property->type, UriList::Map(&uris, LV2_ATOM__URID));
  EXPECT_EQ(reinterpret_cast<const LV2_Atom_URID*>(property)->body, UriList::Map(&uris, kScalaParameterUri));
  EXPECT_EQ(value->type, UriList::Map(&uris, LV2_ATOM__Path));
  EXPECT_STREQ(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), path);
  // A path atom's size includes the terminating zero: 30 characters here, so 31.
  EXPECT_EQ(value->size, std::strlen(path) + 1);

  // A buffer too small for it: nothing.
  EXPECT_EQ(ForgePathSet(buffer, 40, &map, kScalaParameterUri, path), 0u);
}
