-- The current shape of every table and index, run at every start after the migrations.
-- Create-if-not-exists only: it never reshapes an existing table. The text is split at each
-- semicolon, so comment lines here must not contain one.

CREATE TABLE IF NOT EXISTS profiles (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL,
    full_name TEXT,
    role TEXT NOT NULL CHECK (role IN ('trainer', 'client', 'nutritionist')),
    avatar_url TEXT,
    language TEXT NOT NULL DEFAULT 'en' CHECK (language IN ('en', 'es', 'it')),
    sex TEXT CHECK (sex IN ('male', 'female')),
    birth_date TEXT,
    default_anthro_formula TEXT,
    created_at INTEGER NOT NULL,
    updated_at TEXT,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS professional_clients (
    id TEXT PRIMARY KEY,
    professional_id TEXT NOT NULL,
    client_id TEXT NOT NULL,
    gym_id TEXT,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'active', 'inactive')),
    service_type TEXT NOT NULL DEFAULT 'nutrition',
    share_cross_data INTEGER NOT NULL DEFAULT 0,
    invited_at INTEGER NOT NULL,
    accepted_at INTEGER,
    goal TEXT,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0,
    deleted_at INTEGER,
    UNIQUE (professional_id, client_id, service_type)
);

CREATE TABLE IF NOT EXISTS meal_plans (
    id TEXT PRIMARY KEY,
    professional_id TEXT NOT NULL,
    client_id TEXT,
    name TEXT NOT NULL,
    description TEXT,
    is_active INTEGER NOT NULL DEFAULT 0,
    target_calories REAL,
    target_protein REAL,
    target_carbs REAL,
    target_fat REAL,
    water_target_ml INTEGER,
    end_date TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0,
    deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS meal_plan_days (
    id TEXT PRIMARY KEY,
    meal_plan_id TEXT NOT NULL,
    day_name TEXT NOT NULL,
    "order" INTEGER NOT NULL DEFAULT 0,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0,
    deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS meals (
    id TEXT PRIMARY KEY,
    meal_plan_day_id TEXT NOT NULL,
    meal_type TEXT NOT NULL,
    notes TEXT,
    "order" INTEGER NOT NULL DEFAULT 0,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0,
    deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS meal_items (
    id TEXT PRIMARY KEY,
    meal_id TEXT NOT NULL,
    food_id TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    serving_size REAL NOT NULL DEFAULT 0,
    serving_unit TEXT NOT NULL DEFAULT 'g',
    calories REAL NOT NULL DEFAULT 0,
    protein REAL NOT NULL DEFAULT 0,
    carbs REAL NOT NULL DEFAULT 0,
    fat REAL NOT NULL DEFAULT 0,
    "order" INTEGER NOT NULL DEFAULT 0,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0,
    deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS foods (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    name_en TEXT,
    name_es TEXT,
    name_it TEXT,
    brand TEXT,
    barcode TEXT,
    serving_size REAL NOT NULL DEFAULT 0,
    serving_unit TEXT NOT NULL DEFAULT 'g',
    calories REAL NOT NULL DEFAULT 0,
    protein REAL NOT NULL DEFAULT 0,
    carbs REAL NOT NULL DEFAULT 0,
    fat REAL NOT NULL DEFAULT 0,
    fiber REAL,
    sugar REAL,
    sodium REAL,
    source TEXT,
    source_id TEXT,
    created_by TEXT,
    is_public INTEGER NOT NULL DEFAULT 1,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0,
    deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS food_logs (
    id TEXT PRIMARY KEY,
    client_id TEXT NOT NULL,
    food_id TEXT,
    meal_type TEXT NOT NULL,
    logged_at INTEGER NOT NULL,
    logged_date TEXT,
    quantity REAL NOT NULL DEFAULT 1,
    serving_size REAL,
    serving_unit TEXT,
    calories REAL,
    protein REAL,
    carbs REAL,
    fat REAL,
    fiber REAL,
    source TEXT,
    notes TEXT,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS water_logs (
    id TEXT PRIMARY KEY,
    client_id TEXT NOT NULL,
    amount_ml REAL NOT NULL,
    logged_date TEXT,
    logged_at INTEGER NOT NULL,
    deleted_at INTEGER,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS anthropometry (
    id TEXT PRIMARY KEY,
    client_id TEXT NOT NULL,
    measured_by TEXT,
    measured_at INTEGER NOT NULL,
    sex TEXT CHECK (sex IN ('male', 'female')),
    age_years REAL,
    weight_kg REAL,
    height_cm REAL,
    sitting_height_cm REAL,
    body_fat_pct REAL,
    waist_cm REAL,
    hip_cm REAL,
    chest_cm REAL,
    arm_right_cm REAL,
    arm_left_cm REAL,
    thigh_right_cm REAL,
    thigh_left_cm REAL,
    calf_right_cm REAL,
    calf_left_cm REAL,
    head_cm REAL,
    arm_flexed_tensed_cm REAL,
    forearm_cm REAL,
    chest_mesosternal_cm REAL,
    thigh_upper_cm REAL,
    biacromial_cm REAL,
    chest_transverse_cm REAL,
    chest_anteroposterior_cm REAL,
    biiliocristal_cm REAL,
    humerus_biepicondylar_cm REAL,
    femur_biepicondylar_cm REAL,
    triceps_mm REAL,
    subscapular_mm REAL,
    biceps_mm REAL,
    suprailiac_mm REAL,
    supraespinal_mm REAL,
    calf_mm REAL,
    abdominal_mm REAL,
    thigh_mm REAL,
    chest_mm REAL,
    midaxillary_mm REAL,
    adipose_mass_kg REAL,
    adipose_mass_pct REAL,
    muscle_mass_kg REAL,
    muscle_mass_pct REAL,
    residual_mass_kg REAL,
    residual_mass_pct REAL,
    bone_mass_kg REAL,
    bone_mass_pct REAL,
    skin_mass_kg REAL,
    skin_mass_pct REAL,
    endomorph REAL,
    mesomorph REAL,
    ectomorph REAL,
    somatocarta_x REAL,
    somatocarta_y REAL,
    bmi REAL,
    bsa_m2 REAL,
    whr REAL,
    ponderal_index REAL,
    bmr_kcal REAL,
    bmr_formula TEXT,
    protocol TEXT,
    caliper_brand TEXT,
    scale_brand TEXT,
    tape_brand TEXT,
    tem_mm REAL,
    anthropometrist_name TEXT,
    formula_used TEXT,
    photo_front_url TEXT,
    photo_side_url TEXT,
    photo_back_url TEXT,
    notes TEXT,
    synced_at INTEGER,
    pending_sync INTEGER NOT NULL DEFAULT 0,
    deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS sync_dead_letters (
    table_name TEXT NOT NULL,
    row_id TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    dead_at INTEGER,
    PRIMARY KEY (table_name, row_id)
);
CREATE INDEX IF NOT EXISTS idx_sync_dead_letters_dead ON sync_dead_letters (table_name, dead_at);

CREATE TABLE IF NOT EXISTS sync_rpc_queue (
    id TEXT PRIMARY KEY,
    fn TEXT NOT NULL,
    args TEXT NOT NULL,
    enqueued_at INTEGER NOT NULL,
    retry_count INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'pending',
    last_error TEXT
);
CREATE INDEX IF NOT EXISTS idx_sync_rpc_queue_enqueued_at ON sync_rpc_queue (enqueued_at);
CREATE INDEX IF NOT EXISTS idx_sync_rpc_queue_status ON sync_rpc_queue (status);

CREATE TABLE IF NOT EXISTS notification_inbox (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    type TEXT NOT NULL,
    data TEXT NOT NULL DEFAULT '{}',
    received_at INTEGER NOT NULL,
    read_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_notification_inbox_user_received ON notification_inbox (user_id, received_at);

CREATE TABLE IF NOT EXISTS notification_backfill_cursor (
    user_id TEXT PRIMARY KEY,
    cursor_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS sync_change_cursors (
    scope TEXT NOT NULL,
    table_name TEXT NOT NULL,
    change_cursor TEXT NOT NULL,
    issued_at INTEGER NOT NULL,
    PRIMARY KEY (scope, table_name)
);

CREATE TABLE IF NOT EXISTS sync_full_reads (
    scope TEXT PRIMARY KEY,
    completed_at INTEGER NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_professional_clients_professional_id ON professional_clients (professional_id);
CREATE INDEX IF NOT EXISTS idx_professional_clients_client_id ON professional_clients (client_id);
CREATE INDEX IF NOT EXISTS idx_meal_plans_professional_id ON meal_plans (professional_id);
CREATE INDEX IF NOT EXISTS idx_meal_plans_client_id ON meal_plans (client_id);
CREATE INDEX IF NOT EXISTS idx_meal_plan_days_plan ON meal_plan_days (meal_plan_id);
CREATE INDEX IF NOT EXISTS idx_meals_day ON meals (meal_plan_day_id);
CREATE INDEX IF NOT EXISTS idx_meal_items_meal ON meal_items (meal_id);
CREATE INDEX IF NOT EXISTS idx_meal_items_food ON meal_items (food_id);
CREATE INDEX IF NOT EXISTS idx_food_logs_client_date ON food_logs (client_id, logged_date);
CREATE INDEX IF NOT EXISTS idx_water_logs_client_date ON water_logs (client_id, logged_date);
CREATE INDEX IF NOT EXISTS idx_anthropometry_client ON anthropometry (client_id);
CREATE INDEX IF NOT EXISTS idx_anthropometry_measured_at ON anthropometry (measured_at);
CREATE INDEX IF NOT EXISTS idx_foods_name ON foods (name);
