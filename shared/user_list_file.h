// The user list files WENDA\WENDA.CTL and WENDA\WENDA.ALL: one caller's
// name a line, in list order, at most 100 of them used.
#pragma once

enum { kUserListMax = 100, kUserNameMax = 36 };

// A list as the configuration module holds it.
struct UserList {
  int count;
  char names[kUserListMax][kUserNameMax + 1];
};

// Read the first 100 lines of a list file; a missing file is an empty list.
void UserListRead(const char *path, UserList *list);
// Add one name at the end of the file, creating it when missing.
void UserListAppend(const char *path, const char *name);
// Replace the whole file with the list's non-empty names, in order.
void UserListRewrite(const char *path, const UserList *list);
