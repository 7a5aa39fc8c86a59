// Everything a record type or a serializer needs of the record descriptors.
#pragma once

#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/serialization/descriptor/descriptor_helper.h"
#include "omu/serialization/descriptor/field_handler.h"
#include "omu/serialization/descriptor/field_table.h"
#include "omu/serialization/descriptor/flags.h"
#include "omu/serialization/descriptor/record.h"
#include "omu/serialization/descriptor/type_ids.h"
#include "omu/serialization/descriptor/vector_helper.h"
#include "omu/serialization/descriptor/vector_helper_impl.h"
