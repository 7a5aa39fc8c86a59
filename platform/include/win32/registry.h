// Stands in for the Win32 registry: the key and value calls that the registry
// storage makes, over a process-wide tree of our own.
//
// Each predefined root key (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, ...) holds one
// tree. Key and value names are narrow UTF-8 texts compared case-insensitively
// (ASCII letters); the W calls convert their UTF-16 names to UTF-8. A value is a
// type (REG_*) and bytes; string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ)
// are kept as UTF-16, as Win32 keeps them, so the A calls convert their data
// from and to UTF-8. Subkeys enumerate in the order they were created and
// values in the order they were first set (callers read ordered children back
// by index). One mutex guards the whole tree.
//
// Results are Win32 error numbers (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER, ERROR_MORE_DATA for a buffer too small,
// ERROR_NO_MORE_ITEMS past the last index, ERROR_KEY_DELETED on a handle whose
// key was deleted, ERROR_REGISTRY_CORRUPT under a root whose hive file was
// refused).
//
// Persistence: every root key's tree is kept in one hive file in the folder
// named by ZUL_REGISTRY_DIR (default: $XDG_CONFIG_HOME/zulproxy/registry, or
// ~/.config/zulproxy/registry). A hive is loaded on the first use of its root
// and written back after a change, coalesced over a short interval, atomically
// (temporary file, flush, rename); RegFlushKey and process exit write pending
// changes at once. A hive file that is truncated or corrupt is refused with a
// diagnostic and left in place, never overwritten.
//
// The folder is made with mode 0700 when missing. An existing folder that is
// a symbolic link, is not a folder, is not owned by the user or is writable by
// group or others is refused with a diagnostic, and the roots then answer
// ERROR_CANT_RESOLVE_FILENAME, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED.
//
// Several processes may share the folder. Writing a hive merges: under a lock
// among processes (a "<root>.lock" file beside the hive), the hive is read as
// it is on disk, this process's changes since its last write are applied to
// it, and the result is written and becomes this process's tree. So a process
// sees what others wrote at the latest when it next loads or flushes the hive,
// and nothing another process wrote is lost unless a later write changed or
// deleted it:
// - Of a value set by several processes, the last write wins; values that this
//   process did not touch keep what is on disk.
// - A deleted value or key is deleted from the disk, even when another process
//   changed it earlier; its handles then answer ERROR_KEY_DELETED, as do those
//   of keys another process deleted once the merge has seen it.
// - A deleted key whose copy on disk has subkeys another process added stays,
//   whole, with a diagnostic (Win32 does not delete a key with subkeys).
// - A value set, or a key created, under a key that another process deleted
//   brings that key back (with the path to it), holding only what this process
//   set or created there; what the other process deleted stays deleted.
//
// A child forked by a process with unwritten changes sees them in its trees,
// but they stay the parent's to write: the child's flushes and its exit write
// only the changes it makes itself.
//
// Registry views (KEY_WOW64_64KEY, KEY_WOW64_32KEY) are accepted and name the
// same tree: there is no redirection here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/error_codes.h"
#include "win32/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;
using LPSTR = char*;
using LPCSTR = const char*;

#define ZUL_PREDEFINED_HKEY(value) (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(value)))
#define HKEY_CLASSES_ROOT ZUL_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER ZUL_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE ZUL_PREDEFINED_HKEY(0x80000002u)
#define HKEY_USERS ZUL_PREDEFINED_HKEY(0x80000003u)
#define HKEY_PERFORMANCE_DATA ZUL_PREDEFINED_HKEY(0x80000004u)
#define HKEY_CURRENT_CONFIG ZUL_PREDEFINED_HKEY(0x80000005u)
#define HKEY_DYN_DATA ZUL_PREDEFINED_HKEY(0x80000006u)

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
constexpr DWORD ERROR_KEY_DELETED = 1018;

// Opens subKey below key (null or "" opens key itself again). Backslashes
// separate the levels of subKey. ERROR_FILE_NOT_FOUND when a level is missing.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Opens subKey below key, creating the missing levels; *disposition (when not
// null) tells which happened. Class and security attributes are ignored.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
// Closing a predefined root key succeeds and does nothing.
LSTATUS RegCloseKey(HKEY key);
// Deletes subKey of key; a key with subkeys of its own is refused with
// ERROR_ACCESS_DENIED. Handles still open on it then answer ERROR_KEY_DELETED.
LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// RegDeleteKeyA with a view flag (which names the same tree here). Reached at
// run time through zulplatform::registry::LookUpDeleteKeyEx, as callers that
// must run without it expect.
LSTATUS RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);

// Reads a value. With data null, *dataSize receives the size; with a buffer too
// small, ERROR_MORE_DATA and the needed size in *dataSize. String types are
// converted to UTF-8 by the A form and handed out as stored by the W form.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
// Creates or replaces a value (null name: the key's default value ""). The A
// form converts the data of string types from UTF-8 to UTF-16.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);

// The name of subkey index. *nameSize: the buffer's size in characters on the
// way in, the name's length (terminator not counted) on success.
// ERROR_MORE_DATA when the name and its terminator do not fit; ERROR_NO_MORE_ITEMS
// past the last subkey.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classSize, LPFILETIME lastWriteTime);
// The name (and optionally type and data) of value index, same rules.
LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Counts and longest lengths of a key's subkeys and values; every out may be null.
LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptor,
                         LPFILETIME lastWriteTime);
// Writes every hive with pending changes now, and merges the hive of key's
// root with its file even without changes. The error of a hive that could not
// be written (its changes stay pending).
LSTATUS RegFlushKey(HKEY key);

namespace zulplatform {
namespace registry {

using DeleteKeyExFunction = LSTATUS (*)(HKEY, LPCSTR, REGSAM, DWORD);

// The run-time lookup of RegDeleteKeyExA; null while the test hook below
// makes it absent.
DeleteKeyExFunction LookUpDeleteKeyEx();

// Receives the diagnostics of the hive files (refused files, failed writes).
// The default writes them to stderr; null restores the default. The sink may
// be called with the registry's lock held and must not call the registry.
using DiagnosticSink = void (*)(const char* message);
void SetDiagnosticSink(DiagnosticSink sink);

// The folder of the hive files as it is now (the test folder when set).
std::string HiveFolder();
// The hive file of a predefined root key (empty for any other key).
std::string HiveFilePath(HKEY root);

// Writes every hive with pending changes now; false when a write failed.
bool FlushAll();

// Whether a hive file image would be accepted by the loader (it is parsed with
// every check of a load, and thrown away).
bool IsAcceptableHiveImage(const void* data, std::size_t size);

// Test hooks.
// Writes pending changes, forgets every loaded tree and invalidates every open
// handle, and keeps the hives in folder from now on (empty: back to the
// environment's folder). Trees are loaded again from the folder on next use.
void UseFolderForTests(const std::string& folder);
// Forgets every loaded tree without writing it and invalidates every open
// handle; the next use loads the hive files again.
void ResetForTests();
// While on, opening, creating, setting and deleting answer ERROR_ACCESS_DENIED.
void DenyAccessForTests(bool deny);
// While on, changes reach the hive files only through explicit flushes (and
// at exit), so that a test orders the flushes of two processes itself.
void HoldBackgroundWritesForTests(bool hold);
// While off, LookUpDeleteKeyEx finds nothing.
void SetDeleteKeyExAvailableForTests(bool available);
// While set, called by every flush that wrote a hive file, after the write
// and the release of the hive's lock and before the flush ends. It may change
// the registry and let other processes flush, but must not flush this one.
using HiveWrittenHook = void (*)();
void SetHiveWrittenHookForTests(HiveWrittenHook hook);

}  // namespace registry
}  // namespace zulplatform
