% foreign_stubs.pl: the procedures of the system whose work is done in C.
%
% Each foreign_stub/4 fact declares one ForeignStub: the procedure, its
% module, the engine export it calls, and the mode of each argument in
% argument order. The stub compiler turns a fact into the stub's body; until
% it runs, the engine's build reads this file (engine/control/stubgen) to make
% the table of stubs, their typed calls and the list of stubs whose export
% the engine does not have yet.
%
% Modes: +integer, +address, +atom, +string, +single, +double, +term are
% inputs; -integer, -address, -atom, -string, -single, -double, -term are
% output cells the function fills; a mode in a list, [-Kind], is the C
% function's return value. The C parameters are the arguments that are not
% the return value, in argument order.
%
% c_entry_stub/3 declares the procedures the engine calls by name from C:
% the entry and the argument modes as C passes them.
%
% The facts declare 258 stubs (108 of memory and code store, 46 of control
% and host services, 104 of streams and object files). A linked image of the
% development system counted 252 procedures of the ForeignStub kind: three
% more than are declared here, whose names and exports are not known yet.
%
% Relies on nothing: plain facts, read by the build and by the stub compiler.

% foreign_stub(?Name/Arity, ?Module, ?Export, ?Modes)
% c_entry_stub(?Name/Arity, ?Modes)

c_entry_stub('_$Vantrel: error_code'/1, [-term]).
c_entry_stub('_module_file_index'/2, [+atom, -integer]).
c_entry_stub('_get_extra_index'/1, [-integer]).
c_entry_stub('_built_in_predicate'/2, [+atom, +integer]).
c_entry_stub('_initialize_prolog'/0, []).
c_entry_stub('_first_top_level'/0, []).
c_entry_stub('_break_top_level'/0, []).
c_entry_stub('_abort_top_level'/0, []).
c_entry_stub('_abort_while_init'/0, []).

% Memory, code store, atoms, procedures, clauses, choice points and instrumentation: 108 stubs.
foreign_stub(add_static_clause/2, system, 'V9002221', [+address, +address]).
foreign_stub(ancestor_choice_point/2, system, 'V9002203', [+integer, [-integer]]).
foreign_stub(assert_dynamic_clause/4, system, 'V9002667', [+integer, +address, +address, [-address]]).
foreign_stub(atom_gc_statistics/3, system, 'V9002215', [-integer, -integer, -integer]).
foreign_stub(atom_index/2, system, 'V9002216', [+atom, [-integer]]).
foreign_stub(atom_length_raw/2, system, 'V9003004', [+atom, [-integer]]).
foreign_stub(atom_quote_class/2, system, 'V9002739', [+atom, [-integer]]).
foreign_stub(atom_table_statistics/3, system, 'V9002217', [-integer, -integer, -integer]).
foreign_stub(atom_text/2, system, 'V9002106', [+atom, [-address]]).
foreign_stub(c_put_char/1, system, 'V9002785', [+integer]).
foreign_stub(call_address/5, system, 'V9002463', [+address, +address, +integer, -address, -address]).
foreign_stub(call_number_at/4, system, 'V9002916', [+address, +address, +address, [-integer]]).
foreign_stub(choice_point_content/3, system, 'V9002649', [+integer, +integer, [-address]]).
foreign_stub(choice_point_integer/3, system, 'V9002650', [+integer, +integer, [-integer]]).
foreign_stub(choice_point_proc/2, system, 'V9002651', [+integer, [-address]]).
foreign_stub(choice_point_term/3, system, 'V9002652', [+integer, +integer, [-term]]).
foreign_stub(clause_number/3, system, 'V9002917', [+address, +address, [-integer]]).
foreign_stub(clause_procedure/2, system, 'V9002912', [+address, [-address]]).
foreign_stub(clause_start_of/2, system, 'V9002408', [+address, [-address]]).
foreign_stub(copy_clauses_out_of_image/1, system, 'V9002607', [+address]).
foreign_stub(copy_procedure_record/2, system, 'V9002659', [+address, [-address]]).
foreign_stub(dbref_add/4, system, 'V9003009', [+address, +address, +address, [-integer]]).
foreign_stub(dbref_delete/1, system, 'V9003012', [+address]).
foreign_stub(dynamic_records_stepped/1, system, 'V9003071', [[-integer]]).
foreign_stub(dbref_lookup/4, system, 'V9003011', [+address, -address, -address, [-integer]]).
foreign_stub(debugger_hook_entry/2, system, 'V9002974', [+integer, +integer]).
foreign_stub(decode_dbref/2, system, 'V9002984', [+address, +term]).
foreign_stub(dynamic_clause_end/4, system, 'V9002669', [+integer, +address, -address, [-address]]).
foreign_stub(dynamic_index_select/4, system, 'V9002324', [+address, +integer, -address, [-integer]]).
foreign_stub(emacs_hook_entry/0, system, 'V9002680', []).
foreign_stub(emit_opcode/4, system, 'V9002985', [+integer, +integer, +address, [-address]]).
foreign_stub(erase_dynamic_clause/2, system, 'V9002670', [+address, +address]).
foreign_stub(find_or_create_procedure/4, system, 'V9002575', [+atom, +integer, +atom, -address]).
foreign_stub(find_procedure_ref/4, system, 'V9002648', [+atom, +integer, +atom, -address]).
foreign_stub(first_atom/1, system, 'V9002422', [[-term]]).
foreign_stub(first_procedure_named/2, system, 'V9002419', [+atom, [-address]]).
foreign_stub(first_procedure_ref/1, system, 'V9002421', [[-address]]).
foreign_stub(flag_inuse_procedures/0, system, 'V9002678', []).
foreign_stub(foreign_symbol_stub/3, system, 'V9002239', [+atom, +integer, -address]).
foreign_stub(free_profile_counters/0, system, 'V9002448', []).
foreign_stub(free_static_clauses/1, system, 'V9002718', [+address]).
foreign_stub(garbage_collect_atoms/0, system, 'V9002453', []).
foreign_stub(global_stack_statistics/2, system, 'V9002499', [-integer, -integer]).
foreign_stub(heap_alloc/2, system, 'V9002815', [+integer, [-address]]).
foreign_stub(heap_alloc_aligned/3, system, 'V9002813', [+integer, +integer, [-address]]).
foreign_stub(heap_free/2, system, 'V9002814', [+integer, +address]).
foreign_stub(heap_gc_now/0, system, 'V9002454', []).
foreign_stub(heap_gc_statistics/3, system, 'V9002457', [-integer, -integer, -integer]).
foreign_stub(insert_dynamic_clause/4, system, 'V9002666', [+integer, +address, +address, [-address]]).
foreign_stub(instruction_of_opcode_at/2, system, 'V9002696', [+address, [-integer]]).
foreign_stub(import_tables_silent/3, system, 'V9003092', [+atom, +atom, [-integer]]).
foreign_stub(instruction_opcode/2, system, 'V9002483', [+integer, -integer]).
foreign_stub(instrument_all_procedures/2, system, 'V9002658', [+integer, +integer]).
foreign_stub(instrument_code_at/3, system, 'V9002277', [+address, +integer, +integer]).
foreign_stub(instrument_entry/1, system, 'V9002253', [+address]).
foreign_stub(instrument_for_mode/1, system, 'V9003035', [+integer]).
foreign_stub(instrument_procedure/3, system, 'V9002657', [+integer, +integer, +address]).
foreign_stub(live_clause_count/4, system, 'V9002918', [+address, +address, +integer, [-integer]]).
foreign_stub(local_stack_statistics/2, system, 'V9002576', [-integer, -integer]).
foreign_stub(lowest_referring_frame/1, system, 'V9003036', [+integer]).
foreign_stub(next_atom/2, system, 'V9002632', [+atom, [-term]]).
foreign_stub(next_dynamic_clause/3, system, 'V9002919', [+address, +integer, [-address]]).
foreign_stub(next_dynamic_clause_of_file/5, system, 'V9002684', [+integer, +address, +integer, -address, -address]).
foreign_stub(next_procedure_named/3, system, 'V9002628', [+address, +atom, [-address]]).
foreign_stub(next_procedure_ref/2, system, 'V9002631', [+address, [-address]]).
foreign_stub(nth_clause/3, system, 'V9002465', [+address, +integer, [-address]]).
foreign_stub(opcode_to_twin/1, system, 'V9003002', [+address]).
foreign_stub(pop_definition_swap/4, system, 'V9002709', [-address, -address, -address, [-integer]]).
foreign_stub(procedure_arity/2, system, 'V9002771', [+address, [-integer]]).
foreign_stub(procedure_in_use/2, system, 'V9002644', [+integer, [-integer]]).
foreign_stub(procedure_name_arity_module/4, system, 'V9002710', [+address, -atom, -integer, -atom]).
foreign_stub(profile_report/3, system, 'V9002487', [+integer, -term, [-integer]]).
foreign_stub(profiler_hook_entry/0, system, 'V9002983', []).
foreign_stub(program_area_statistics/2, system, 'V9002616', [-integer, -integer]).
foreign_stub(program_free_space/2, system, 'V9002265', [-integer, -integer]).
foreign_stub(push_definition_swap/3, system, 'V9002730', [+address, +address, +address]).
foreign_stub(put_choice_point_atom/3, system, 'V9002712', [+integer, +integer, +atom]).
foreign_stub(put_choice_point_float/3, system, 'V9002713', [+integer, +integer, +double]).
foreign_stub(put_choice_point_integer/3, system, 'V9002714', [+integer, +integer, +integer]).
foreign_stub(put_choice_point_term/3, system, 'V9002715', [+integer, +integer, +term]).
foreign_stub(kill_dynamic_clause/5, system, 'V9003075', [+address, +address, +address, +address, [-integer]]).
foreign_stub(new_clause_record/4, system, 'V9003072', [+integer, +integer, -address, [-address]]).
foreign_stub(store_clause_record/5, system, 'V9003091', [+term, +integer, +address, +integer, [-address]]).
foreign_stub(assert_fact/4, system, 'V9003401', [+term, +atom, +integer, [-address]]).
foreign_stub(assert_fact_reference/5, system, 'V9003402', [+term, +atom, +integer, -term, [-address]]).
foreign_stub(retract_fact_procedure/4, system, 'V9003403', [+term, +atom, -term, [-address]]).
foreign_stub(kill_clause_checked/3, system, 'V9003404', [+address, +address, [-integer]]).
foreign_stub(erase_reference/2, system, 'V9003405', [+term, [-integer]]).
foreign_stub(record_term/5, system, 'V9003406', [+term, +term, +integer, -term, [-address]]).
foreign_stub(clause_reference/3, system, 'V9003407', [+address, +address, -term]).
foreign_stub(kill_running_clause/2, system, 'V9003408', [+address, [-integer]]).
foreign_stub(running_clause_reference/2, system, 'V9003409', [+address, -term]).
foreign_stub(retract_head_procedure/4, system, 'V9003410', [+term, +atom, -term, [-address]]).
foreign_stub(kill_running_clause_unchecked/2, system, 'V9003411', [+address, [-integer]]).
foreign_stub(reclaim_pending_groups/1, system, 'V9003412', [[-integer]]).
foreign_stub(pop_front_record/1, system, 'V9003074', [+address]).
foreign_stub(push_front_record/2, system, 'V9003073', [+address, +address]).
foreign_stub(readd_clause_chain/3, system, 'V9002218', [+address, +address, +integer]).
foreign_stub(region_sizes/2, system, 'V9002973', [-integer, -integer]).
foreign_stub(relink_dynamic_clause/4, system, 'V9002668', [+integer, +address, +address, +address]).
foreign_stub(remove_chain_clauses_of/4, system, 'V9002674', [+address, +integer, +integer, [-address]]).
foreign_stub(remove_file_clauses_of/4, system, 'V9002643', [+address, +integer, +integer, [-address]]).
foreign_stub(reset_profile_counters/0, system, 'V9002534', []).
foreign_stub(restore_entry/1, system, 'V9002846', [+address]).
foreign_stub(rewrite_opcode_at/2, system, 'V9002656', [+address, +integer]).
foreign_stub(stack_shift_statistics/3, system, 'V9002945', [-integer, -integer, -integer]).
foreign_stub(stack_shifts/2, system, 'V9002972', [-integer, -integer]).
foreign_stub(startup_buffers/4, system, 'V9002506', [-string, -integer, -string, -string]).
foreign_stub(static_switch_select/5, system, 'V9002325', [+address, +address, +integer, +integer, [-integer]]).
foreign_stub(store_double/2, system, 'V9001822', [+address, +double]).
foreign_stub(tab_to_editor/1, system, 'V9003008', [+integer]).
foreign_stub(trail_statistics/1, system, 'V9003034', [-integer]).
foreign_stub(trimcore/0, system, 'V9003045', []).
foreign_stub(twin_to_opcode/1, system, 'V9003001', [+address]).
foreign_stub(type_test_call_number/3, system, 'V9002915', [+address, +address, [-integer]]).
foreign_stub(type_test_call_site/5, system, 'V9002462', [+address, +integer, +integer, -address, -address]).
foreign_stub(write_integer_to_editor/1, system, 'V9003069', [+integer]).
foreign_stub(write_string_to_editor/1, system, 'V9003068', [+string]).

% Control, events, errors, the operating system, foreign code and paths: 46 stubs.
foreign_stub('VI_lost_foreign_function'/0, system, 'VI_lost_foreign_function', []).
foreign_stub(absolute_path/2, system, 'V9002180', [+string, [-atom]]).
foreign_stub(add_foreign/2, system, 'V9002186', [+atom, +address]).
foreign_stub(add_index/2, system, 'V9002187', [+atom, +integer]).
foreign_stub(add_pred/1, system, 'V9002190', [+address]).
foreign_stub(add_trail_hook/2, system, 'V9002195', [+address, +address]).
foreign_stub(block_events/1, system, 'V9002232', [+integer]).
foreign_stub(cmdline_argument/3, system, 'V9002264', [+integer, -string, [-integer]]).
foreign_stub(compose_dbref/3, system, 'V9002270', [-term, +address, +integer]).
foreign_stub(decompose_dbref/3, system, 'V9002311', [+term, -address, -integer]).
foreign_stub(deliver_errors/3, system, 'V9002316', [-term, -term, -term]).
foreign_stub(dlopen/3, foreign, 'V9002664', [+string, +integer, [-integer]]).
foreign_stub(dlsym/3, foreign, 'V9002665', [+integer, +string, [-integer]]).
foreign_stub(dos_path/2, foreign, 'VR_dos_path', [+string, [-string]]).
foreign_stub(error_message/4, 'VU_messages', 'VR_error_message', [+integer, -integer, -string, [-integer]]).
foreign_stub(exec_command/2, system, 'V9002387', [+string, [-integer]]).
foreign_stub(file_timestamp/2, system, 'V9002403', [+string, [-integer]]).
foreign_stub(file_to_restore/2, system, 'V9002675', [-string, [-integer]]).
foreign_stub(get_an_atom/2, system, 'V9002682', [+address, [-atom]]).
foreign_stub(get_blind_error/1, system, 'V9002461', [[-integer]]).
foreign_stub(get_fileatoms/3, system, 'V9002685', [+integer, -integer, [-address]]).
foreign_stub(get_foreign_handle/4, system, 'V9002686', [+integer, -atom, -address, [-integer]]).
foreign_stub(get_lib_search_path/4, system, 'V9002477', [+integer, +string, -string, [-integer]]).
foreign_stub(get_mfile/4, system, 'V9002687', [+integer, -address, -address, [-integer]]).
foreign_stub(get_vrpath/2, system, 'VR_get_vrpath', [+integer, [-string]]).
foreign_stub(libvr_link_path/2, system, 'V9002700', [-atom, [-atom]]).
foreign_stub(map_an_errno/2, system, 'V9002584', [+integer, [-integer]]).
foreign_stub(prolog_command/2, system, 'V9002778', [-atom, -atom]).
foreign_stub(prolog_event/2, system, 'V9000062', [+integer, [-integer]]).
foreign_stub(real_time_statistic/2, system, 'V9002827', [-integer, -integer]).
foreign_stub(reset_abort_count/0, system, 'V9002848', []).
foreign_stub(run_toplevel/1, system, 'VR_toplevel', [[-integer]]).
foreign_stub(runtime_path/1, system, 'V9002866', [[-atom]]).
foreign_stub(set_exitstatus/1, system, 'V9002928', [+integer]).
foreign_stub(shell/2, system, 'V9002940', [+string, [-integer]]).
foreign_stub(system/2, system, 'V9003052', [+string, [-integer]]).
foreign_stub(system_time_statistic/2, system, 'V9003007', [-integer, -integer]).
foreign_stub(time_statistic/2, system, 'V9003019', [-integer, -integer]).
foreign_stub(tmp_file/3, system, 'V9003022', [+atom, +atom, [-atom]]).
foreign_stub(tmp_manage/2, system, 'V9003023', [+integer, +atom]).
foreign_stub(u_chdir/2, system, 'V9003049', [+string, [-integer]]).
foreign_stub(u_getenv/2, system, 'V9003050', [+atom, [-atom]]).
foreign_stub(u_rename/3, system, 'V9003051', [+string, +string, [-integer]]).
foreign_stub(u_unlink/2, system, 'V9003053', [+string, [-integer]]).
foreign_stub(unblock_events/1, system, 'V9003054', [+integer]).
foreign_stub(vantrel_path/1, system, 'V9002810', [[-atom]]).

% Streams, term input and output buffers, files, VOF loading and saving, help archives: 104 stubs.
foreign_stub('$Vantrel: look_for_emacs_packet'/1, system, 'V9002578', [[-integer]]).
foreign_stub(access_clause_pos/5, system, 'V9002181', [-integer, -integer, -integer, -integer, -integer]).
foreign_stub(alphameric/1, system, 'V9002645', [+integer]).
foreign_stub(as_vofprocs/1, system, 'V9002209', [[-integer]]).
foreign_stub(build_help_menu/3, system, 'V9002234', [+string, +string, [-integer]]).
foreign_stub(build_manuals_menu/2, system, 'V9002235', [+string, [-integer]]).
foreign_stub(canread_file/2, system, 'V9002646', [+string, [-integer]]).
foreign_stub(chars_to_byte_buffer/2, system, 'V9002244', [+term, [-integer]]).
foreign_stub(clean_up_savevof/0, system, 'V9002260', []).
foreign_stub(clear_byte_buffer/0, system, 'V9002261', []).
foreign_stub(clear_type_written/0, system, 'V9002653', []).
foreign_stub(clock_speed/1, system, 'V9003006', [[-integer]]).
foreign_stub(create_vof_dbrefs/0, system, 'V9002300', []).
foreign_stub(cstream_scode/3, system, 'V9002660', [+address, -integer, [-integer]]).
foreign_stub(cur_input/1, system, 'V9002661', [[-integer]]).
foreign_stub(cur_output/1, system, 'V9002662', [[-integer]]).
foreign_stub(curin_needs_prompt/1, system, 'V9002303', [[-integer]]).
foreign_stub(digits/3, system, 'V9002663', [+integer, -integer, [-integer]]).
foreign_stub(end_menu_file/2, system, 'V9002374', [-string, [-integer]]).
foreign_stub(end_vof_module_info/0, system, 'V9002672', []).
foreign_stub(engine_path/1, system, 'V9002673', [[-string]]).
foreign_stub(extract_from_archive/4, system, 'V9002397', [+string, +string, +string, [-integer]]).
foreign_stub(file_exists/2, system, 'V9002401', [+string, [-integer]]).
foreign_stub(filespec_from_string/3, system, 'V9002676', [+string, -term, [-integer]]).
foreign_stub(fix_valien_sym/2, system, 'V9002426', [+atom, +address]).
foreign_stub(float_from_byte_buffer/2, system, 'V9002432', [-double, [-integer]]).
foreign_stub(float_to_byte_buffer/2, system, 'V9002433', [+double, [-address]]).
foreign_stub(format_float/3, format, 'V9002295', [+double, +integer, +integer]).
foreign_stub(format_float_length/4, format, 'V9002572', [+double, +integer, +integer, [-integer]]).
foreign_stub(free_vof/0, system, 'V9002449', []).
foreign_stub(get_abolproc/3, system, 'V9002458', [+integer, -address, [-integer]]).
foreign_stub(get_char_class/2, system, 'V9002464', [-atom, -integer]).
foreign_stub(get_dependencies/8, system, 'V9002683', [-term, -term, -term, -term, -term, -term, -term, -term]).
foreign_stub(get_prompt/3, system, 'V9002688', [+integer, -string, [-integer]]).
foreign_stub(get_valien_sym/3, system, 'V9002488', [+integer, -atom, [-integer]]).
foreign_stub(get_vof_export/2, system, 'V9002689', [-string, -integer]).
foreign_stub(get_vof_meta/2, system, 'V9002690', [-string, -integer]).
foreign_stub(get_vof_meta_arg/1, system, 'V9002691', [-string]).
foreign_stub(get_vof_module/3, system, 'V9002692', [-string, -integer, -integer]).
foreign_stub(get_vofproc/6, system, 'V9002489', [+integer, -address, -address, -integer, -address, [-integer]]).
foreign_stub(getch_token/2, system, 'V9002494', [-atom, -integer]).
foreign_stub(getprompt/1, system, 'V9002496', [-atom]).
foreign_stub(getq/2, system, 'V9002694', [+integer, [-integer]]).
foreign_stub(init_menu_file/2, system, 'V9002530', [+string, [-integer]]).
foreign_stub(init_save_module/0, system, 'V9002695', []).
foreign_stub(init_vload/0, system, 'V9002538', []).
foreign_stub(int_from_byte_buffer/3, system, 'V9002558', [+integer, -integer, [-integer]]).
foreign_stub(intern_symbol/2, system, 'V9002559', [-atom, [-integer]]).
foreign_stub(io_errno/1, system, 'V9002697', [[-integer]]).
foreign_stub(io_misc/4, system, 'V9002698', [+integer, +integer, -integer, [-integer]]).
foreign_stub(is_vof_file/2, system, 'V9002699', [+string, [-integer]]).
foreign_stub(kilroy/5, system, 'V9002567', [-integer, -integer, -integer, -integer, -integer]).
foreign_stub(ldvof_commit/0, system, 'V9002571', []).
foreign_stub(loadvof/2, system, 'V9002573', [+string, [-integer]]).
foreign_stub(map_vofiles/3, system, 'V9002588', [+integer, -atom, [-integer]]).
foreign_stub(open_file/15, system, 'V9002705', [+string, +integer, +integer, +integer, +integer, +integer, +integer, +integer, +integer, +integer, +integer, +string, +address, -integer, [-integer]]).
foreign_stub(open_null/2, system, 'V9002706', [-integer, [-integer]]).
foreign_stub(prev_and_next_from_archive/5, system, 'V9002760', [+string, +string, -string, -string, [-integer]]).
foreign_stub(put_atom/2, system, 'V9002783', [+atom, +integer]).
foreign_stub(put_byte/1, system, 'V9002784', [+integer]).
foreign_stub(put_dbref/2, system, 'V9002787', [+term, +integer]).
foreign_stub(put_float/2, system, 'V9002788', [+double, +integer]).
foreign_stub(put_integer/1, system, 'V9002789', [+integer]).
foreign_stub(put_op/3, system, 'V9002790', [+atom, +integer, +integer]).
foreign_stub(put_punct/1, system, 'V9002791', [+integer]).
foreign_stub(put_spaces/2, system, 'V9002793', [+integer, +integer]).
foreign_stub(put_var/1, system, 'V9002794', [+term]).
foreign_stub(put_varhack/1, system, 'V9002795', [+integer]).
foreign_stub(read_raw_char/1, system, 'V9002742', [[-integer]]).
foreign_stub(record_dep/3, system, 'V9002719', [+integer, +term, +string]).
foreign_stub(remove_vof/0, system, 'V9002845', []).
foreign_stub(reset_tty_info/3, system, 'V9002853', [+integer, +integer, +integer]).
foreign_stub(restore_state_file/1, system, 'V9002720', [+atom]).
foreign_stub(save_export/2, system, 'V9002721', [+string, +integer]).
foreign_stub(save_meta/2, system, 'V9002722', [+string, +integer]).
foreign_stub(save_meta_arg/1, system, 'V9002723', [+string]).
foreign_stub(save_module/3, system, 'V9002724', [+string, +atom, +integer]).
foreign_stub(save_vof/2, system, 'V9002725', [+integer, +atom]).
foreign_stub(scode_cstream/3, system, 'V9002726', [+integer, -address, [-integer]]).
foreign_stub(set_input_stream/2, system, 'V9002727', [+integer, [-integer]]).
foreign_stub(set_output_stream/2, system, 'V9002728', [+integer, [-integer]]).
foreign_stub(set_prompt/3, system, 'V9002729', [+integer, +string, [-integer]]).
foreign_stub(setprompt/2, system, 'V9002932', [+integer, +atom]).
foreign_stub(stash_clause_pos/5, system, 'V9002975', [+integer, +integer, +integer, +integer, +integer]).
foreign_stub(stream_char_count/2, system, 'V9002647', [+integer, [-integer]]).
foreign_stub(stream_close/2, system, 'V9002654', [+integer, [-integer]]).
foreign_stub(stream_flush/2, system, 'V9002679', [+integer, [-integer]]).
foreign_stub(stream_get0/4, system, 'V9002681', [+integer, +integer, -integer, [-integer]]).
foreign_stub(stream_line_count/2, system, 'V9002701', [+integer, [-integer]]).
foreign_stub(stream_line_position/2, system, 'V9002702', [+integer, [-integer]]).
foreign_stub(stream_nl/2, system, 'V9002704', [+integer, [-integer]]).
foreign_stub(stream_opened/5, system, 'V9002731', [+integer, -string, -integer, -integer, [-integer]]).
foreign_stub(stream_param/12, system, 'V9002732', [+string, +integer, -integer, -integer, -integer, -integer, -integer, -integer, -integer, -integer, -integer, -address]).
foreign_stub(stream_peek_char/3, system, 'V9002708', [+integer, -integer, [-integer]]).
foreign_stub(stream_pos/7, system, 'V9002733', [+integer, +integer, +integer, +integer, +integer, +integer, [-integer]]).
foreign_stub(stream_put/3, system, 'V9002711', [+integer, +integer, [-integer]]).
foreign_stub(stream_seek/5, system, 'V9002734', [+integer, +integer, +integer, -integer, [-integer]]).
foreign_stub(stream_tab/4, system, 'V9002735', [+integer, +integer, +integer, [-integer]]).
foreign_stub(stream_tell/7, system, 'V9002989', [+integer, -integer, -integer, -integer, -integer, -integer, [-integer]]).
foreign_stub(term_vload/0, system, 'V9003014', []).
foreign_stub(test_file_access/4, system, 'V9002736', [+string, +integer, -integer, [-integer]]).
foreign_stub(test_stream/3, system, 'V9002737', [+integer, +integer, [-integer]]).
foreign_stub(unget0/1, system, 'V9003058', [+integer]).
foreign_stub(vof_module_count/2, system, 'V9002693', [+string, [-integer]]).

% Host services of this port, beyond the 249 above.
foreign_stub(run_argument_vector/2, system, 'VR_run_argument_vector', [+term, [-integer]]).

% The critical regions a top level's query entered and abandoned, left when
% the listener takes back control (engine/control/toplevel.h).
foreign_stub(leave_level_regions/0, system, 'VR_leave_level_regions', []).

% Cycle-safe walks of the kernel's list and term tests
% (engine/machine/term_walk.h).
foreign_stub(list_shape/3, system, 'VR_list_shape', [+term, -integer, [-integer]]).
foreign_stub(term_has_cycle/2, system, 'VR_term_has_cycle', [+term, [-integer]]).

% The tokens of one clause, read in one service call (engine/io/tokenizer.h).
foreign_stub(clause_tokens/6, system, 'VR_clause_tokens', [+integer, -term, -term, -term, -term, [-integer]]).

% The sorts, =../2, the fresh lists of length/2 and copy_term/2's copy, each
% one service call
% (engine/machine/term_walk.h).
foreign_stub(sort_list/4, system, 'VR_sort_list', [+term, +integer, -term, [-integer]]).
foreign_stub(univ_list/2, system, 'VR_univ_list', [+term, -term]).
foreign_stub(univ_term/3, system, 'VR_univ_term', [+term, -term, [-integer]]).
foreign_stub(fresh_list/3, system, 'VR_fresh_list', [+integer, -term, [-integer]]).
foreign_stub(heap_copy_term/3, system, 'VR_copy_term', [+term, -term, [-integer]]).

% The solution store of findall/3, bagof/3 and setof/3
% (engine/machine/term_walk.h).
foreign_stub(solution_mark/0, system, 'VR_solution_mark', []).
foreign_stub(solution_push/2, system, 'VR_solution_push', [+term, [-integer]]).
foreign_stub(solutions_collect/1, system, 'VR_solutions_collect', [-term]).
foreign_stub(solutions_discard/0, system, 'VR_solutions_discard', []).
foreign_stub(solutions_clear/0, system, 'VR_solutions_clear', []).

% The linker of the foreign interface (3 stubs besides those counted above):
% a request of object files, libraries, options and exported names, linked
% into a shared library and opened (engine/control/foreign_linker.h).
foreign_stub(foreign_link_clear/0, system, 'VR_foreign_link_clear', []).
foreign_stub(foreign_link_add/3, system, 'VR_foreign_link_add', [+integer, +string, [-integer]]).
foreign_stub(foreign_link_open/1, system, 'VR_foreign_link_open', [[-integer]]).

% The plain targets of call/1 that the apply instruction enters without the
% kernel: one remembered (Name, Arity, Module, PredRef), and all forgotten
% (engine/machine/call_targets.h).
foreign_stub(remember_call_target/4, system, 'VR_remember_call_target', [+atom, +integer, +atom, +address]).
foreign_stub(forget_remembered_call_targets/0, system, 'VR_forget_call_targets', []).
