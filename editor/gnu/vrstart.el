;;; vrstart.el --- run the Prolog system as an inferior process of Emacs  -*- lexical-binding: t -*-

;;; Commentary:

;; A lone "+" on vrwin's command line starts Emacs with this file and the
;; function `run-prolog'; VANTREL_PROLOG_PATH then holds the program and
;; its arguments.  `run-prolog' starts the program in a comint buffer with
;; the option "+C Emacs:FILE", FILE a fresh temporary file.  The program
;; answers with framed packets (the byte 30, the packet's text, the byte
;; 29) among its ordinary output; the filter takes them out of the text
;; and acts on them.  Commands go to the program as the byte 29 followed
;; by a term and its full stop.
;;
;; Scope: prompt kinds, the mode line, directory changes, definitions
;; found (the file is visited), library and version answers, help and
;; manual files shown, and sending code from a buffer.  Nothing else.

;;; Code:

(require 'comint)

(defgroup vrstart nil "The Prolog system under Emacs." :group 'languages)

(defcustom vrstart-program "vrwin"
  "The program `run-prolog' starts when VANTREL_PROLOG_PATH is not set."
  :type 'string)

(defvar vrstart-buffer-name "*prolog*")
(defvar vrstart-temp-file nil "The temporary file named by \"+C\".")
(defvar-local vrstart-pending "" "Output received inside an unfinished packet.")
(defvar vrstart-reading-mode nil "`term' or `debug': what the program reads.")
(defvar vrstart-mode-line "" "The last mode line the program sent.")
(defvar vrstart-definitions nil "Files of the last definition search.")
(defvar vrstart-last-find nil "Status and requester of the last search.")
(defvar vrstart-library nil "The last library answer.")
(defvar vrstart-version-path nil "The installation path of the last version answer.")
(defvar vrstart-directory nil "The last directory change reported.")
(defvar vrstart-packets nil "Packets received, newest first.")

(defun vrstart-program-words ()
  "The program and its arguments."
  (let ((path (getenv "VANTREL_PROLOG_PATH")))
    (if (and path (not (string= path "")))
        (split-string-and-unquote path)
      (list vrstart-program))))

;;;###autoload
(defun run-prolog (&optional words)
  "Run the Prolog system in a comint buffer; WORDS the program and arguments."
  (interactive)
  (let* ((words (or words (vrstart-program-words)))
         (file (make-temp-file "vremacs" nil ".pl"))
         (buffer (get-buffer-create vrstart-buffer-name)))
    (setq vrstart-temp-file file)
    (unless (comint-check-proc buffer)
      (apply #'make-comint-in-buffer "prolog" buffer (car words) nil
             (append (cdr words) (list "+C" (concat "Emacs:" file))))
      (with-current-buffer buffer
        (setq vrstart-pending "")
        (add-hook 'comint-preoutput-filter-functions #'vrstart-output-filter nil t)
        (setq mode-line-process '(:eval vrstart-mode-line))))
    (unless noninteractive (pop-to-buffer buffer))
    buffer))

(defun vrstart-output-filter (text)
  "TEXT without its packets; each complete packet is acted on."
  (let ((input (concat vrstart-pending text))
        (out "")
        (start 0))
    (setq vrstart-pending "")
    (while (< start (length input))
      (let ((open (string-match "\036" input start)))
        (if (not open)
            (setq out (concat out (substring input start))
                  start (length input))
          (setq out (concat out (substring input start open)))
          (let ((close (string-match "\035" input open)))
            (if (not close)
                (setq vrstart-pending (substring input open)
                      start (length input))
              (vrstart-packet (substring input (1+ open) close))
              (setq start (1+ close)))))))
    out))

(defun vrstart-packet (text)
  "Act on the packet TEXT."
  (push text vrstart-packets)
  (cond
   ((string= text "a") (setq vrstart-reading-mode 'term))
   ((string-prefix-p "d" text)
    (setq vrstart-mode-line (substring text 1))
    (force-mode-line-update))
   ((string-prefix-p "(@" text)
    (let ((form (car (read-from-string text))))
      (vrstart-form (car form) (cdr form))))))

(defun vrstart-form (kind args)
  "Act on a packet form of KIND with ARGS."
  (pcase kind
    ('@debug (setq vrstart-reading-mode 'debug))
    ('@restore-term-reading-mode (setq vrstart-reading-mode 'term))
    ('@cd (setq vrstart-directory (file-name-as-directory (car args)))
          (when (= (cadr args) 1) (setq default-directory vrstart-directory)))
    ('@fd-clear (setq vrstart-definitions nil))
    ('@fd-in (push (vrstart-definition (car args)) vrstart-definitions))
    ('@fd-pred (setq vrstart-definitions (list (list (car args) (cadr args) nil))))
    ('@find (setq vrstart-last-find args)
            (vrstart-show-definitions (car args)))
    ('@lib (setq vrstart-library (car args)))
    ('@ver (setq vrstart-version-path (car args)))
    ((or '@help '@manual)
     (unless noninteractive (view-file-other-window (car args))))))

(defun vrstart-definition (text)
  "The name, arity and file of a definition TEXT (\"NAME\" ARITY FILE)."
  (let* ((name (read-from-string text))
         (rest (string-trim-left (substring text (cdr name))))
         (space (string-match " " rest)))
    (list (car name)
          (string-to-number (substring rest 0 space))
          (substring rest (1+ space)))))

(defun vrstart-show-definitions (status)
  "Tell the user of a definition search that ended with STATUS."
  (setq vrstart-definitions (reverse vrstart-definitions))
  (let ((first (car vrstart-definitions)))
    (cond
     ((and (string= status "ok") first (nth 2 first))
      (unless noninteractive (find-file-other-window (nth 2 first))))
     (first
      (message "%s/%d: %s" (nth 0 first) (nth 1 first) status)))))

(defun vrstart-send-command (term)
  "Send the editor command TERM (its text, without the full stop)."
  (let ((process (get-buffer-process vrstart-buffer-name)))
    (comint-send-string process (concat "\035" term ".\n"))))

(defun vrstart-find-definition (name &optional arity)
  "Ask where NAME (of ARITY) is defined."
  (interactive "sPredicate: ")
  (vrstart-send-command
   (format "find_predicate1(%s, %s)" (vrstart-quoted-atom name)
           (if arity (number-to-string arity) "_"))))

(defun vrstart-quoted-atom (name)
  "NAME in Prolog's quoted-atom syntax, as the top level reads it with
character escapes off (its default): a quote is doubled, a backslash
stands for itself."
  (concat "'" (replace-regexp-in-string "'" "''" name) "'"))

(defun vrstart-load-region (start end)
  "Load the region from START to END through the temporary file."
  (interactive "r")
  (write-region start end vrstart-temp-file nil 'silent)
  (vrstart-send-command
   (format "'$editor_load_code'(%s, region)" (vrstart-quoted-atom vrstart-temp-file))))

(defun vrstart-load-buffer ()
  "Load the file of the current buffer."
  (interactive)
  (save-buffer)
  (vrstart-send-command
   (format "'$editor_load_code'(%s, buffer)" (vrstart-quoted-atom buffer-file-name))))

(provide 'vrstart)

;;; vrstart.el ends here
