#include "omu/types/basic_string.h"

namespace omu {
namespace types {

template class basic_string_t<char>;
template class basic_string_t<char16_t>;

}  // namespace types
}  // namespace omu
