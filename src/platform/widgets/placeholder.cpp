// Keeps the library non-empty until its first real source file lands.
namespace larkspan { int platform_widgets_library_anchor = 0; }
