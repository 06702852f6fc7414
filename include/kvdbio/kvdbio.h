// The front library's exported interface.
#pragma once
#include "kvdbio/handle_api.h"
#include "kvdbio/settings_api.h"
#include "kvdbio/memo_api.h"
#include "kvdbio/lock_api.h"
#include "kvdbio/files_api.h"
#include "kvdbio/identity_api.h"
#include "kvdbio/dispatch_api.h"
#include "kvdbio/records.h"
#include "kvdbio/fileset_api.h"
#include "kvdbio/log_api.h"
#include "kvdbio/entity_api.h"
#include "kvdbio/relation_api.h"
