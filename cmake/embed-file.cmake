# Writes a file's bytes as a C++ array, for a picture built into the program:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -P embed-file.cmake
# The array is kit::NAME and its size kit::NAME_size.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Lines of 16 bytes, so that the file stays readable in a diff or an editor.
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
get_filename_component(from ${INPUT} NAME)
file(WRITE ${OUTPUT}.new
     "// ${from}, built into the program (cmake/embed-file.cmake writes this file).\n"
     "#include <cstddef>\n\nnamespace kit {\n\n"
     "extern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}_size;\n"
     "const unsigned char ${NAME}[] = {\n    ${bytes}\n};\n"
     "const std::size_t ${NAME}_size = ${size};\n\n}  // namespace kit\n")
# Only a changed picture touches the file, so that nothing else is built again.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
