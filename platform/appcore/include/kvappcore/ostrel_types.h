// The maker's time library (ostrel): display names of the entity classes.
#pragma once

extern "C" {
// Settings "Type Names", key "<class>", else "Class <n>". The text stays
// valid until the next call on the same thread.
const char* lpGetMajorTypeName(int entityClass);
}
