// Field-by-field check of a Scalars record read back from a storage.
#pragma once

#include <gtest/gtest.h>

#include "omu/serialization/serializer_fixture.h"

namespace storage_test {

// Each field of read equals the one of written.
inline void ExpectSameScalars(const serfix::Scalars& written, const serfix::Scalars& read) {
  EXPECT_EQ(written.word, read.word);
  EXPECT_EQ(written.i32, read.i32);
  EXPECT_EQ(written.u32, read.u32);
  EXPECT_EQ(written.i64, read.i64);
  EXPECT_EQ(written.real, read.real);
  EXPECT_EQ(written.flag, read.flag);
  EXPECT_EQ(written.when, read.when);
  EXPECT_EQ(written.byte, read.byte);
}

}  // namespace storage_test
