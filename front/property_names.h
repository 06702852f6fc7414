// Property numbers of the application and their names in the memo text.
#pragma once

// Numbers the library itself looks up.
enum : int {
  kPropDgxFileName = 1,  // "DGX File Name": the entity's stored diagram file
  kPropGuid = 497,       // "GUID": the key of the GUID index
};

// The name of property `number` (0 to 814), else null.
const char* lpPropertyName(int number);
