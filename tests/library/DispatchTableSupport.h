// The rows of a back end's dispatch-table test: which service is reached
// through which installed entry, and whether that entry is the service itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace DispatchTableSupport {

template <class Function>
std::uintptr_t Address(Function* function) {
  return reinterpret_cast<std::uintptr_t>(function);
}

// One service: the entry it is reached through, what the installation put
// there, and the function that must be there (0: the entry wraps the service
// or calls it from its body). `helper` is the function of the service that the
// entry's body calls: taking its address keeps each row true to the code, as a
// renamed or removed helper no longer compiles.
struct Row {
  const char* service;
  const char* entry;
  std::uintptr_t installed;
  std::uintptr_t exact;
  std::uintptr_t helper;
};

// Every row's entry is filled, and with the service itself where the row
// names it.
inline void ExpectRowsInstalled(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.service);
    EXPECT_NE(row.installed, 0u) << row.entry << " is left empty";
    if (row.exact != 0) {
      EXPECT_EQ(row.installed, row.exact) << row.entry << " is not the service itself";
    }
  }
}

}  // namespace DispatchTableSupport
