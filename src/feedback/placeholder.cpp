// Keeps the library non-empty until its first real source file lands.
namespace larkspan { int feedback_library_anchor = 0; }
