;;; vrstart_tests.el --- tests of vrstart.el  -*- lexical-binding: t -*-

;; The packet filter on recorded output, then vrwin driven through
;; `run-prolog': a query, the mode line after trace, a definition found,
;; awkward names read back.  Run by run_ert.sh.

(require 'ert)
(require 'vrstart)

(defun vrstart-test-reset ()
  (setq vrstart-packets nil vrstart-definitions nil vrstart-last-find nil
        vrstart-mode-line "" vrstart-reading-mode nil))

(ert-deftest vrstart-filter-takes-packets-out ()
  (vrstart-test-reset)
  (with-temp-buffer
    (setq vrstart-pending "")
    (should (equal (vrstart-output-filter "yes\n\036a\035| ?- ") "yes\n| ?- "))
    (should (eq vrstart-reading-mode 'term))
    ;; A packet split between two pieces of output.
    (should (equal (vrstart-output-filter "x\036(@deb") "x"))
    (should (equal (vrstart-output-filter "ug)\035y") "y"))
    (should (eq vrstart-reading-mode 'debug))))

(ert-deftest vrstart-mode-line-and-definitions ()
  (vrstart-test-reset)
  (with-temp-buffer
    (setq vrstart-pending "")
    (vrstart-output-filter (concat "\036d" (make-string 25 ?\s) "trace " (make-string 15 ?\s) "\035"))
    (should (string-match-p "trace" vrstart-mode-line))
    (vrstart-output-filter "\036(@fd-clear)\035\036(@fd-in \"\\\"a\\\\\\\"b\\\\\\\\c\\\" 2 /tmp/x y.pl\")\035\036(@find \"ok\" \"ed\")\035")
    (should (equal vrstart-definitions '(("a\"b\\c" 2 "/tmp/x y.pl"))))
    (should (equal vrstart-last-find '("ok" "ed")))))

(defvar vrstart-test-program (getenv "VRSTART_TEST_PROGRAM"))

(defun vrstart-test-wait (predicate)
  "Wait for PREDICATE to hold, at most ten seconds."
  (let ((process (get-buffer-process vrstart-buffer-name))
        (deadline (+ (float-time) 10)))
    (while (and (not (funcall predicate)) (< (float-time) deadline))
      (accept-process-output process 0.1))
    (funcall predicate)))

(defun vrstart-test-output ()
  (with-current-buffer vrstart-buffer-name (buffer-string)))

;; vrwin runs in the test's folder; each test starts it afresh.  Until
;; vrwin answers queries typed from module user, or has a debugger, the
;; tests that need them are reported as skipped.
(defmacro vrstart-test-with-vrwin (&rest body)
  `(progn
     (skip-unless (and vrstart-test-program (file-executable-p vrstart-test-program)))
     (vrstart-test-reset)
     (run-prolog (list vrstart-test-program))
     (unwind-protect
         (progn
           (should (vrstart-test-wait (lambda () (eq vrstart-reading-mode 'term))))
           (comint-send-string vrstart-buffer-name "X = 1.\n")
           (vrstart-test-wait (lambda () (string-match-p "X = 1\\|rror" (vrstart-test-output))))
           (unless (string-match-p "X = 1" (vrstart-test-output))
             (ert-skip "vrwin does not answer queries yet"))
           ;; The answer's question: no more answers.
           (setq vrstart-reading-mode nil)
           (comint-send-string vrstart-buffer-name "\n")
           (vrstart-test-wait (lambda () (eq vrstart-reading-mode 'term)))
           ,@body)
       (let ((process (get-buffer-process vrstart-buffer-name)))
         (when process (delete-process process)))
       (kill-buffer vrstart-buffer-name))))

(ert-deftest vrstart-query-answered ()
  (vrstart-test-with-vrwin
   (should (string-match-p "X = 1" (vrstart-test-output)))
   (should (eq vrstart-reading-mode 'term))))

(ert-deftest vrstart-mode-line-after-trace ()
  (vrstart-test-with-vrwin
   (comint-send-string vrstart-buffer-name "trace.\n")
   (should (vrstart-test-wait (lambda () (string-match-p "trace" vrstart-mode-line))))))

(ert-deftest vrstart-definitions-found ()
  (with-temp-file "defs.pl"
    ;; Character escapes are off by default: the backslash is itself.
    (insert "foo(1).\n'a\"b\\c'(x, y).\n"))
  (vrstart-test-with-vrwin
   (setq vrstart-reading-mode nil)
   (comint-send-string vrstart-buffer-name "['defs.pl'].\n")
   (vrstart-test-wait (lambda () (eq vrstart-reading-mode 'term)))
   (should-not (string-match-p "rror" (vrstart-test-output)))
   (setq vrstart-last-find nil)
   (vrstart-find-definition "foo" 1)
   (should (vrstart-test-wait (lambda () vrstart-last-find)))
   (should (equal vrstart-last-find '("ok" "ed")))
   (should (string-suffix-p "defs.pl" (nth 2 (car vrstart-definitions))))
   ;; A name with a quote and a backslash is read back as it is.
   (setq vrstart-last-find nil)
   (vrstart-find-definition "a\"b\\c" 2)
   (should (vrstart-test-wait (lambda () vrstart-last-find)))
   (should (equal (car (car vrstart-definitions)) "a\"b\\c"))))

;;; vrstart_tests.el ends here
