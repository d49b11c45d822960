/* The FreeType modules of the browser's build (scripts/build-web puts this file in place of
   FreeType's own list): the game draws one TrueType font, whose glyphs carry their own hinting,
   so only the TrueType driver (with its bytecode interpreter), its tables (sfnt) and the
   anti-aliasing renderer. FreeType would take its auto-hinter only for a font without hinting
   or when asked to (light hinting, or forced): neither happens here. The rest of FreeType's
   modules stay out of the page. */
FT_USE_MODULE(FT_Driver_ClassRec, tt_driver_class)
FT_USE_MODULE(FT_Module_Class, sfnt_module_class)
FT_USE_MODULE(FT_Renderer_Class, ft_smooth_renderer_class)
/* EOF */
