; Directories, file tests and the file-name helpers.

(setq D (string "/tmp/orv-sys-dirs-" (sysInfo 8) "-" (uuid)))
(list (makeDir D) (makeDir D 448) (makeDir (string D "/x/y")))  ;=> (true nil nil)
(writeFile (string D "/a.txt") "1")
(writeFile (string D "/b.lsp") "22")
(makeDir (string D "/sub"))
(sort (directory D))                               ;=> ("." ".." "a.txt" "b.lsp" "sub")
(sort (directory D "\\.(txt|lsp)$"))               ;=> ("a.txt" "b.lsp")
(directory D "A\\.TXT" 1)                          ;=> ("a.txt")
(directory (string D "/a.txt"))                    ;=> nil
(directory (string D "/missing"))                  ;=> nil

; tests: a trailing separator is ignored, "/" alone is kept
(list (directory? D) (directory? (string D "/")) (directory? (string D "/a.txt")) (directory? "/") (directory? "")) ;=> (true true nil true nil)
(list (file? "/") (file? (string D "/a.txt")) (file? (string D "/nope")) (file? (string D "/sub/"))) ;=> (true true nil true)
(= (file? (string D "/a.txt") true) (string D "/a.txt")) ;=> true

; fileInfo: size first, nil for a missing path, an element by index
(fileInfo (string D "/b.lsp") 0)                   ;=> 2
(length (fileInfo (string D "/b.lsp")))            ;=> 8
(= (fileInfo (string D "/b.lsp") -1) (fileInfo (string D "/b.lsp") 7)) ;=> true
(fileInfo (string D "/nope"))                      ;=> nil
(fileInfo (string D "/b.lsp") 8)                   ;!> 67

; realPath resolves dots and links; nil for a missing path
(= (realPath (string D "/sub/../a.txt")) (string (realPath D) "/a.txt")) ;=> true
(realPath (string D "/nope"))                      ;=> nil
(string? (realPath))                               ;=> true

; changeDir moves the working directory
(setq Here (realPath))
(changeDir (string D "/sub"))                      ;=> true
(= (realPath) (realPath (string D "/sub")))        ;=> true
(changeDir Here)                                   ;=> true
(changeDir (string D "/nope"))                     ;=> nil

; the executable and its folder
(= (appPath) (filenameDirectory (appFilename)))    ;=> true
(file? (appFilename))                              ;=> true
(appFilename "nosuchmodule")                       ;=> nil
(true? (find "/libc.so" (appFilename "libc")))     ;=> true
(= (appPath "libc") (filenameDirectory (appFilename "libc"))) ;=> true
(appFilename "")                                   ;=> nil

(removeDir D)                                      ;=> nil
(map deleteFile (list (string D "/a.txt") (string D "/b.lsp"))) ;=> (true true)
(removeDir (string D "/sub"))                      ;=> true
(removeDir D)                                      ;=> true
(directory? D)                                     ;=> nil

; file-name helpers: pure text, both separators
(map filenameDirectory '("dir/name.tar.gz" "a/b/" "abc/" "/x" "/a/b" "a\\b" "a" "/" ""))
;=> ("dir" "a/b" "abc" "" "/a" "a" "" "" "")
(map filenameBase '("dir/name.tar.gz" ".bashrc" "x" "a.b/c" "a\\b.c" "dir/" ""))
;=> ("name.tar" ".bashrc" "x" "c" "b" "" "")
(map filenameExtension '("dir/name.tar.gz" "a.b/c" ".bashrc" "a." "x" "." ""))
;=> (".gz" ".b/c" "" "." "" "" "")
(filenameBase 5)                                   ;!> 42
