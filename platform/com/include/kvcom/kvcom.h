// The COM and OLE Automation subset, in one include.
#pragma once
#include "kvcom/bstr.h"
#include "kvcom/hresult.h"
#include "kvcom/registry.h"
#include "kvcom/unknown.h"
#include "kvcom/variant.h"
