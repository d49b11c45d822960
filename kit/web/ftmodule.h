/* The FreeType modules of the browser's build (scripts/build-web puts this file in place of
   FreeType's own list): the game draws one TrueType font, so only the TrueType driver, its
   tables (sfnt), the auto-hinter FreeType falls back to for unhinted glyphs, and the
   anti-aliasing renderer. The rest of FreeType's modules stay out of the page. */
FT_USE_MODULE(FT_Module_Class, autofit_module_class)
FT_USE_MODULE(FT_Driver_ClassRec, tt_driver_class)
FT_USE_MODULE(FT_Module_Class, sfnt_module_class)
FT_USE_MODULE(FT_Renderer_Class, ft_smooth_renderer_class)
/* EOF */
