// Keeps the library non-empty until its first real source file lands.
namespace larkspan { int log_library_anchor = 0; }
