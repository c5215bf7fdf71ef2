// One JSON value kept in a named shared-memory segment behind a 4-byte little-endian length.
// A master keeper saves its session record here and slave keepers of other processes load it.
// Open a store for one Save or Load and drop it: no descriptor or mapping outlives the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/shm/shm.h"
#include "core/util/json.h"
#include "core/util/result.h"

namespace quillon::shm {

class SharedMemory {
 public:
  // Opens the segment "/" + name with `size` mapped bytes (see shm::Open); the error is passed
  // on unchanged.
  Err Open(const std::string& name, int32_t size);

  // Writes the record's JSON, length first. A value that does not fit behind the length word
  // is refused before anything is written, so the segment keeps its previous value.
  template <util::Record T>
  Err Save(const T& value) {
    auto [text, err] = util::ConvertToReader(value);
    if (err) return err;
    return SaveText(text);
  }

  // Reads the stored JSON into `value`, which is left as it was on any error. A stored length
  // larger than the mapping, a torn or garbled text and a never-written segment are errors.
  template <util::Record T>
  Err Load(T& value) const {
    auto [text, err] = LoadText();
    if (err) return err;
    return util::ConvertJSONByteToStruct(text, value);
  }

 private:
  Err SaveText(std::string_view json);
  Result<std::string> LoadText() const;

  Memory sh;
};

// A store opened on "/" + name; on error it holds no segment.
Result<SharedMemory> NewOpenShm(const std::string& name, int32_t size);

}  // namespace quillon::shm
