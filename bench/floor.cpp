// The floor of the whole-run benchmark: the conversion alone, as fast as this
// machine does it, with nothing shown. It probes the record length from the
// first line as lektab does, reads zorvinta.txt in blocks of 1 MB, cuts the
// three fields of the default layout out of every record and reads them with
// the program's own CutFieldView and ReadNumber, stores V2's low byte at V3,
// stops after a record whose V2 is 0, and writes the 2000 bytes to floor.lis
// (no fsync, no temporary file). Exits 1 when a file cannot be read or written
// and 100 when the input ends within a record, as lektab's pass would.
//
// Usage: lektab_floor   (in the folder of zorvinta.txt)
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "conversion/fields.h"
#include "conversion/layout.h"

namespace {

constexpr int Block = 1 << 20;
constexpr int TableSize = 2000;

uint8_t Buffer[Block + 256];
uint8_t Table[TableSize + 1];

}  // namespace

int main() {
  const int fd = open("zorvinta.txt", O_RDONLY);
  if (fd < 0) return 1;
  ColumnLayoutRecord layout = DefaultColumnLayout;
  int held = 0;  // bytes in Buffer from 0
  bool end = false;
  // The probe: the first carriage return among the first 78 bytes.
  while (held < 78 && !end) {
    const ssize_t n = read(fd, Buffer + held, Block - held);
    if (n < 0) return 1;
    end = n == 0;
    held += static_cast<int>(n);
  }
  const int probed = held < 78 ? held : 78;
  const void* cr = std::memchr(Buffer, 13, static_cast<size_t>(probed));
  if (cr != nullptr)
    layout.RecordLength = static_cast<Int16>(static_cast<const uint8_t*>(cr) - Buffer + 2);
  else if (probed < 78)
    return 100;
  const int n = layout.RecordLength;

  // Where each field lies in every record (the cut depends on the length only).
  static const char Zeros[256] = {};
  int from[3];
  int length[3];
  for (int k = 0; k < 3; ++k) {
    const std::string_view cut = CutFieldView(std::string_view(Zeros, static_cast<size_t>(n)),
                                              layout.Fields[k].FieldStart, layout.Fields[k].FieldLength);
    from[k] = cut.empty() ? 0 : static_cast<int>(cut.data() - Zeros);
    length[k] = static_cast<int>(cut.size());
  }

  int at = 0;
  for (;;) {
    if (held - at < n) {
      std::memmove(Buffer, Buffer + at, static_cast<size_t>(held - at));
      held -= at;
      at = 0;
      while (held < n && !end) {
        const ssize_t got = read(fd, Buffer + held, Block - held);
        if (got < 0) return 1;
        end = got == 0;
        held += static_cast<int>(got);
      }
      if (held == 0) break;
      if (held < n) return 100;
    }
    const char* record = reinterpret_cast<const char*>(Buffer + at);
    at += n;
    const Int16 v2 = ReadNumber(std::string_view(record + from[1], static_cast<size_t>(length[1])));
    const Int16 v3 = ReadNumber(std::string_view(record + from[2], static_cast<size_t>(length[2])));
    (void)ReadNumber(std::string_view(record + from[0], static_cast<size_t>(length[0])));
    if (v3 >= 1 && v3 <= TableSize) Table[v3] = static_cast<uint8_t>(v2 & 0xFF);
    if (v2 == 0) break;
  }
  close(fd);
  const int out = open("floor.lis", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || write(out, Table + 1, TableSize) != TableSize || close(out) != 0) return 1;
  return 0;
}
