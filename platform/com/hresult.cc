/*
 * Turns result codes into message text and failed codes into exceptions. check throws a ComError
 * for a failed code, with the text from hresult_message as its description, and the ComError
 * constructor falls back on that same function when it is given no description.
 */
#include "kvcom/hresult.h"

#include <cstdio>

namespace kvcom {

std::string hresult_message(HRESULT hr) {
  // The cast is needed because HRESULT is signed: failure codes are negative there and would not
  // match the unsigned labels. Codes without a label, such as DISP_E_PARAMNOTFOUND, fall through
  // to the numeric text after the switch.
  switch (static_cast<uint32_t>(hr)) {
    case 0x00000000u: return "The operation completed successfully.";
    case 0x00000001u: return "The operation completed with a false result.";
    case 0x80004001u: return "Not implemented";
    case 0x80004002u: return "No such interface supported";
    case 0x80004003u: return "Invalid pointer";
    case 0x80004004u: return "Operation aborted";
    case 0x80004005u: return "Unspecified error";
    case 0x8000FFFFu: return "Catastrophic failure";
    case 0x80070005u: return "Access is denied.";
    case 0x8007000Eu: return "Not enough memory resources are available to complete this operation.";
    case 0x80070057u: return "The parameter is incorrect.";
    case 0x80040110u: return "Class does not support aggregation";
    case 0x80040111u: return "ClassFactory cannot supply requested class";
    case 0x80040151u: return "Could not write the class registration.";
    case 0x80040154u: return "Class not registered";
    case 0x800401F3u: return "Invalid class string";
    case 0x800401F8u: return "The server module for the class could not be loaded.";
    case 0x80040201u: return "The server could not register its classes.";
    case 0x80020003u: return "Member not found.";
    case 0x80020005u: return "Type mismatch.";
    case 0x80020006u: return "Unknown name.";
    case 0x80020008u: return "Bad variable type.";
    case 0x80020009u: return "Exception occurred.";
    case 0x8002000Au: return "Out of present range.";
    case 0x8002000Bu: return "Invalid index.";
    case 0x8002000Du: return "Memory is locked.";
    case 0x8002000Eu: return "Invalid number of parameters.";
    case 0x80040E14u: return "The command contained one or more errors.";
    case 0x80040E21u: return "Multiple-step operation generated errors.";
    case 0x80040E2Fu: return "The statement would violate an integrity constraint.";
    case 0x80040E31u: return "The query timed out.";
    case 0x80040E38u: return "The row could not be located for updating; it was changed or deleted by another user.";
    case 0x80040E53u: return "The operation is not supported by the provider.";
    case 0x8004D00Eu: return "No transaction is active.";
    case 0x8004D013u: return "A transaction is already active on this connection.";
    default: break;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(hr));
  return buf;
}

ComError::ComError(HRESULT hr, std::string source, std::string description)
    : hr_(hr), source_(std::move(source)), description_(std::move(description)) {
  // The text is composed once here so that what() can be noexcept and return a pointer that lives
  // as long as the exception. E_FAIL with source "db" and no description gives "0x80004005:
  // Unspecified error (db)", while Description() stays empty. The members are read, not the
  // parameters, which have been moved from.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr_));
  what_ = code;
  what_ += ": ";
  what_ += description_.empty() ? hresult_message(hr_) : description_;
  if (!source_.empty()) what_ += " (" + source_ + ")";
}

HRESULT check(HRESULT hr, const char* source) {
  // Only negative codes throw, so S_FALSE comes back to the caller, who must tell it from S_OK
  // where that matters. A null source is replaced because a std::string must not be built from a
  // null pointer.
  if (FAILED(hr)) throw ComError(hr, source ? source : "", hresult_message(hr));
  return hr;
}

}  // namespace kvcom
