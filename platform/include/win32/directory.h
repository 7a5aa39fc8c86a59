// Stands in for the Win32 path functions: attributes, folders, deletion and
// the folder search of the framework's rotating trace files.
//
// A symbolic link is reported with FILE_ATTRIBUTE_REPARSE_POINT (plus
// FILE_ATTRIBUTE_DIRECTORY when it leads to a folder). FindFirstFileW takes a
// pattern "folder/name-pattern" whose last part may hold '*' and '?'; the
// entries "." and ".." are never reported. A search that matches nothing fails
// with ERROR_FILE_NOT_FOUND; FindNextFileW ends with ERROR_NO_MORE_FILES. The
// search handle is closed with FindClose.
#pragma once

#include "win32/file.h"
#include "win32/types.h"

constexpr DWORD MAX_PATH = 260;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};

DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL DeleteFileW(LPCWSTR fileName);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* findData);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* findData);
BOOL FindClose(HANDLE find);
