// Stands in for the Win32 file functions the framework's file channels use.
//
// Files are POSIX file descriptors behind a HANDLE (closed by CloseHandle).
// Paths are UTF-16 and become UTF-8 paths unchanged ('\' is not a separator
// here). There are no sharing modes: the share flags are accepted and ignored,
// so an open file can be deleted or renamed. Every failure sets the Win32 last
// error through the platform's errno table; a missing file is
// ERROR_FILE_NOT_FOUND and a missing parent folder ERROR_PATH_NOT_FOUND.
//
// CreateFileW with access 0 opens the file for queries only (size, time,
// identity); a folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS.
// OPEN_ALWAYS does not report an existing file through the last error.
// FILE_FLAG_OPEN_REPARSE_POINT opens the name itself, never what a symbolic
// link there points to, and only a regular file (or, with backup semantics, a
// folder): a link, pipe, device or socket at the name fails with
// ERROR_ACCESS_DENIED, without waiting for a pipe's other end; so does a name
// that OPEN_ALWAYS or CREATE_ALWAYS would create through a dangling link.
// WriteFile writes all bytes or fails: on failure *written holds the bytes that
// did reach the file (possibly some), so a caller can take them back with
// SetFilePointer and SetEndOfFile. GetFileTime's creation time is the file's
// birth time where the file system keeps one, else its last change.
#pragma once

#include "win32/types.h"

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr DWORD ERROR_NO_MORE_FILES = 18;

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* overlapped);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
// The new position's low half (and high half in *distanceHigh when given), or
// INVALID_SET_FILE_POINTER with the last error set (ERROR_SUCCESS when the low
// half merely happens to be all ones).
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
// Cuts or extends the file to the current position.
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime,
                 LPFILETIME lastWriteTime);
// dwVolumeSerialNumber and nFileIndexHigh/Low identify the file (device and
// inode) while it exists.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
