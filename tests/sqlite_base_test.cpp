// A board base's schema runs once a base, and again whenever its text changes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "platform/storage/sqlite_base.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// The tables a base has, by name, in order.
std::string tables_of(sqlite3 *db) {
  std::string names;
  Statement s(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (s.step() == SQLITE_ROW) names += s.column_text(0) + " ";
  return names;
}

TEST(BoardBase, TheSchemaRunsOnceABaseAndAgainWhenItChanges) {
  fs::path dir = fs::temp_directory_path() / ("wenda-sqlite-base-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "TEST.DB";
  const char *first = "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS a (x INTEGER);";
  const char *grown = "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS a (x INTEGER);"
                      "CREATE TABLE IF NOT EXISTS b (y INTEGER);";
  struct Open {
    const char *what, *schema, *tables;
  };
  const Open opens[] = {
      {"a new base", first, "a "},
      {"the same schema again", first, "a "},
      {"a schema with a table more", grown, "a b "},
      {"that one again", grown, "a b "},
      {"the first one again: nothing is dropped", first, "a b "},
  };
  for (const Open &o : opens) {
    std::string error;
    sqlite3 *db = open_board_base(file, o.schema, error);
    ASSERT_NE(db, nullptr) << o.what << ": " << error;
    EXPECT_EQ(tables_of(db), o.tables) << o.what;
    {  // finalized before the close, which would otherwise fail and leave the connection open
      Statement mode(db, "PRAGMA journal_mode");
      ASSERT_EQ(mode.step(), SQLITE_ROW);
      EXPECT_EQ(mode.column_text(0), "wal") << o.what;
    }
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK) << o.what;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace platform
