// All network record types.
#pragma once

#include "zulframework/records/client_info.h"
#include "zulframework/records/encrypted_infrastructure.h"
#include "zulframework/records/infrastructure.h"
#include "zulframework/records/intercomponent.h"
#include "zulframework/records/module_info.h"
#include "zulframework/records/product_info.h"
#include "zulframework/records/statistic_info.h"
